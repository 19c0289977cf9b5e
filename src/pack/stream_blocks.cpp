/*
 * Writes a file's security descriptor and its alternate data streams behind the file's entry as
 * service blocks. write_file_extras first fetches the descriptor, retrying once with a buffer of
 * the size the system reports. It then lists the streams through a callback that collects their
 * names, and reads each stream whole by its path. A failed write skips every later block, while a
 * stream or descriptor that cannot be read is counted and passed over.
 */
#include "pack/stream_blocks.h"

#include "os/os_file.h"
#include "os/os_security.h"

namespace vok {
namespace {

void on_stream(void* context, const char16_t* name, uint64_t) {
    static_cast<std::vector<std::u16string>*>(context)->push_back(name);
}

// The whole content of a stream (or of any file) by its UTF-16 path.
bool read_whole(const std::u16string& path, std::vector<uint8_t>& out) {
    os::Handle h = os::open_file("", path.c_str(), false, true);
    if (h == os::kInvalidHandle) return false;
    out.clear();
    uint8_t buf[65536];
    int64_t n;
    while ((n = os::read_file(h, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    os::close_file(h);
    // Success only when the loop ended at end of file (read returned 0), not on a negative read
    // error.
    return n == 0;
}

}  // namespace

std::vector<uint8_t> stream_name_field(const std::u16string& listed) {
    std::u16string name = listed;
    static const std::u16string kData = u":$DATA";
    // The length test keeps a name that is exactly ":$DATA" whole; ":notes:$DATA" becomes
    // ":notes".
    if (name.size() > kData.size() && name.compare(name.size() - kData.size(), kData.size(), kData) == 0)
        name.resize(name.size() - kData.size());
    std::vector<uint8_t> field;
    for (char16_t c : name) {
        // Low byte first, so ":a" gives 3A 00 61 00.
        field.push_back(static_cast<uint8_t>(c));
        field.push_back(static_cast<uint8_t>(c >> 8));
    }
    return field;
}

bool write_stream_block(ArchiveWriter& w, const std::u16string& listed_name, const std::vector<uint8_t>& content,
                        const char* password, unsigned version) {
    return w.write_service("STM", stream_name_field(listed_name), content, 0, password, version);
}

bool write_security_block(ArchiveWriter& w, const std::vector<uint8_t>& descriptor) {
    return w.write_service("ACL", {}, descriptor, 0, nullptr, 0);
}

ExtrasWritten write_file_extras(ArchiveWriter& w, const std::u16string& path, bool streams, bool security,
                                const char* password, unsigned version) {
    ExtrasWritten r;
    if (security) {
        std::vector<uint8_t> sd(4096);
        size_t size = 0;
        bool got = os::get_file_security(path.c_str(), sd.data(), sd.size(), &size);
        // A first call that fails only because 4096 bytes are too few reports the size it needs; a
        // single retry uses that size.
        if (!got && size > sd.size()) {
            sd.resize(size);
            got = os::get_file_security(path.c_str(), sd.data(), sd.size(), &size);
        }
        if (got && size <= sd.size()) {
            sd.resize(size);
            if (!write_security_block(w, sd)) r.write_failed = true;
            r.security = !r.write_failed;
        } else if (size > 0) {
            r.unreadable++;
        }
    }
    if (streams && !r.write_failed) {
        std::vector<std::u16string> names;
        os::list_streams(path.c_str(), on_stream, &names);
        for (const std::u16string& name : names) {
            std::vector<uint8_t> content;
            // The listed name begins with a colon, so appending it to the path names the stream
            // itself.
            if (!read_whole(path + name, content)) {
                r.unreadable++;
                continue;
            }
            if (!write_stream_block(w, name, content, password, version)) {
                r.write_failed = true;
                break;
            }
            r.streams++;
        }
    }
    return r;
}

}  // namespace vok
