// placeholder translation unit; the writer follows.
namespace vok {}
