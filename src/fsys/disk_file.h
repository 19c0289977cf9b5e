// DiskFile: the one file wrapper. It chooses between the name forms, turns
// failures into the reports of ExitStatus (unless reporting is off), and keeps
// every open file in a process-wide table so that the fatal path can close
// them all and delete output that was created but not finished.
#pragma once
#include <cstdint>

#include "os/os_file.h"

namespace vok {

constexpr int kNameCap = 1024;  // paths and names: 1023 characters + terminator

class DiskFile {
public:
    DiskFile() = default;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    virtual ~DiskFile();

    bool open(const char* name, const char16_t* wide, bool for_update = false, bool share_write = false);
    bool open_or_report(const char* name, const char16_t* wide);
    bool create(const char* name, const char16_t* wide);
    bool create_or_report(const char* name, const char16_t* wide);
    bool close();
    bool close_and_delete();

    int64_t read(void* buf, int64_t size);
    uint8_t read_byte();
    void write(const void* buf, int64_t size);
    bool seek(int64_t offset, os::SeekOrigin origin = os::SeekOrigin::Begin);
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

    static bool close_all();

private:
    void store_names(const char* name, const char16_t* wide);
    void enter_table();
    void leave_table();

    os::Handle handle_ = os::kInvalidHandle;
    bool created_ = false;
    uint32_t close_count_ = 0;
    char name_[kNameCap] = {};
    char16_t wide_name_[kNameCap] = {};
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
