// DiskFile: the one file wrapper. It chooses between the name forms and
// returns results; it decides nothing. A file that belongs to a run tells the
// run's FileHost when it opens, closes and fails: the host keeps the run's
// open-file registry and decides what a failure means (a line, a retry
// question, the end of the run). A file without a host fails silently.
#pragma once
#include <cstdint>

#include "os/os_file.h"

namespace vok {

constexpr int kNameCap = 1024;  // paths and names: 1023 characters + terminator

class DiskFile;

enum class FileFailure : uint8_t { open, create, read, write, close, seek };

// What a file tells the run it belongs to.
class FileHost {
public:
    virtual void file_opened(DiskFile& file) = 0;
    virtual void file_closed(DiskFile& file) = 0;
    // A failed operation on the file shown as `name`. Returns true when the
    // operation is to be tried again (only asked for writes).
    virtual bool file_failed(FileFailure what, const char* name) = 0;

protected:
    ~FileHost() = default;
};

class DiskFile {
public:
    explicit DiskFile(FileHost* host = nullptr) : host_(host) {}
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    virtual ~DiskFile();

    void set_host(FileHost* host) { host_ = host; }
    FileHost* host() const { return host_; }

    bool open(const char* name, const char16_t* wide, bool for_update = false, bool share_write = false);
    bool open_or_report(const char* name, const char16_t* wide);
    bool create(const char* name, const char16_t* wide);
    bool create_or_report(const char* name, const char16_t* wide);
    bool close();
    bool close_and_delete();

    // -1 after a failure.
    int64_t read(void* buf, int64_t size);
    uint8_t read_byte();
    // False when the write failed and the host did not ask for a retry.
    bool write(const void* buf, int64_t size);
    bool seek(int64_t offset, os::SeekOrigin origin = os::SeekOrigin::Begin);
    // seek, reporting a failure to the host.
    bool seek_or_fail(int64_t offset, os::SeekOrigin origin = os::SeekOrigin::Begin);
    int64_t tell();
    int64_t length();
    void preallocate(int64_t size);
    bool truncate();
    // Times in 100-ns units since 1601 UTC, null for "leave".
    void set_times(const uint64_t* mtime, const uint64_t* ctime, const uint64_t* atime);
    bool is_device() const;

    bool is_open() const { return handle_ != os::kInvalidHandle; }
    const char* name() const { return name_; }
    const char16_t* wide_name() const { return wide_name_; }
    uint32_t close_count() const { return close_count_; }
    bool created() const { return created_; }
    // The file is finished: the destructor keeps it even if still open.
    void keep() { created_ = false; }

    bool report_errors = true;
    bool share_write = false;

private:
    void store_names(const char* name, const char16_t* wide);
    bool failed(FileFailure what, const char* name = nullptr);

    FileHost* host_ = nullptr;
    os::Handle handle_ = os::kInvalidHandle;
    bool created_ = false;
    bool registered_ = false;
    uint32_t close_count_ = 0;
    char name_[kNameCap] = {};
    char16_t wide_name_[kNameCap] = {};
};

// The open files of one run. At the top of a run that ends early, what is
// still open is closed, and output that was created but not finished is
// deleted.
class FileRegistry {
public:
    void enter(DiskFile* f);
    void leave(DiskFile* f);
    int count() const;
    // Closes every registered file (deleting unfinished output) without
    // reporting; returns false when one could not be closed.
    bool close_all();

private:
    static constexpr int kSlots = 256;
    DiskFile* slots_[kSlots] = {};
};

// Remembers a file's position and comes back to it on destruction, unless the
// file was closed in between.
class PositionGuard {
public:
    explicit PositionGuard(DiskFile& f) : file_(f), pos_(f.tell()), closes_(f.close_count()) {}
    ~PositionGuard() {
        if (file_.close_count() == closes_) file_.seek_or_fail(pos_);
    }

private:
    DiskFile& file_;
    int64_t pos_;
    uint32_t closes_;
};

}  // namespace vok
