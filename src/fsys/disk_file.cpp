#include "fsys/disk_file.h"

#include "app/exit_status.h"
#include "fsys/fs_helpers.h"
#include "fsys/text_encoding.h"

namespace vok {
namespace {

constexpr int kSlots = 256;
DiskFile* g_open_files[kSlots];
int g_close_all_running = 0;

template <typename C>
void copy_bounded(C* dst, const C* src, int cap) {
    int i = 0;
    if (src)
        for (; src[i] && i < cap - 1; i++) dst[i] = src[i];
    dst[i] = 0;
}

}  // namespace

DiskFile::~DiskFile() {
    if (is_open()) {
        if (created_)
            close_and_delete();
        else
            close();
    }
    leave_table();
}

void DiskFile::store_names(const char* name, const char16_t* wide) {
    copy_bounded(wide_name_, wide, kNameCap);
    if (name)
        copy_bounded(name_, name, kNameCap);
    else
        wide_to_ansi(wide_name_, name_, kNameCap);
}

void DiskFile::enter_table() {
    for (auto* f : g_open_files)
        if (f == this) return;  // one object never takes two slots
    for (auto& slot : g_open_files)
        if (!slot) {
            slot = this;
            return;
        }
}

void DiskFile::leave_table() {
    for (auto& slot : g_open_files)
        if (slot == this) slot = nullptr;
}

bool DiskFile::open(const char* name, const char16_t* wide, bool for_update, bool share_write_arg) {
    os::Handle h = os::open_file(name ? name : "", wide, for_update, share_write || share_write_arg);
    created_ = false;
    if (h == os::kInvalidHandle) return false;
    handle_ = h;
    store_names(name, wide);
    enter_table();
    return true;
}

bool DiskFile::open_or_report(const char* name, const char16_t* wide) {
    if (open(name, wide)) return true;
    char shown[kNameCap];
    if (name)
        copy_bounded(shown, name, kNameCap);
    else
        wide_to_ansi(wide, shown, kNameCap);
    exit_status().open_error(shown);
    return false;
}

bool DiskFile::create(const char* name, const char16_t* wide) {
    handle_ = os::create_file(name ? name : "", wide);
    created_ = true;
    store_names(name, wide);
    if (handle_ != os::kInvalidHandle) enter_table();
    return handle_ != os::kInvalidHandle;
}

bool DiskFile::create_or_report(const char* name, const char16_t* wide) {
    if (create(name, wide)) return true;
    exit_status().set_code(ExitCode::create_failed);
    exit_status().create_error(name_);
    return false;
}

bool DiskFile::close() {
    bool ok = true;
    if (is_open()) {
        ok = os::close_file(handle_);
        if (ok || g_close_all_running == 0) leave_table();
        handle_ = os::kInvalidHandle;
        if (!ok && report_errors) exit_status().close_error(name_);
    }
    close_count_++;
    return ok;
}

bool DiskFile::close_and_delete() {
    if (is_open()) close();
    created_ = false;
    return delete_file(name_, wide_name_[0] ? wide_name_ : nullptr);
}

int64_t DiskFile::read(void* buf, int64_t size) {
    int64_t n = os::read_file(handle_, buf, size);
    if (n < 0 && is_device() && size > 20000) n = os::read_file(handle_, buf, 20000);
    if (n < 0 && report_errors) exit_status().read_error(name_);
    return n;
}

uint8_t DiskFile::read_byte() {
    uint8_t b = 0;
    return read(&b, 1) == 1 ? b : 0;
}

void DiskFile::write(const void* buf, int64_t size) {
    if (size == 0) return;
    for (;;) {
        int64_t written = 0;
        bool ok = os::write_file(handle_, buf, size, &written);
        if (ok || !report_errors) return;
        if (!exit_status().ask_retry_write(name_)) exit_status().write_error(name_);
        // Retry: step back over a partial write and write the whole buffer again.
        if (written > 0 && written < size) seek_or_fail(tell() - written);
    }
}

bool DiskFile::seek(int64_t offset, os::SeekOrigin origin) {
    if (!is_open()) return true;
    if (offset < 0 && origin != os::SeekOrigin::Begin) {
        offset += origin == os::SeekOrigin::Current ? tell() : length();
        origin = os::SeekOrigin::Begin;
    }
    return os::seek_file(handle_, offset, origin);
}

bool DiskFile::seek_or_fail(int64_t offset, os::SeekOrigin origin) {
    bool ok = seek(offset, origin);
    if (!ok && report_errors) exit_status().seek_error(name_);
    return ok;
}

int64_t DiskFile::tell() {
    int64_t p = os::tell_file(handle_);
    if (p < 0) {
        if (report_errors) exit_status().seek_error(name_);
        return -1;
    }
    return p;
}

int64_t DiskFile::length() {
    PositionGuard guard(*this);
    seek_or_fail(0, os::SeekOrigin::End);
    return tell();
}

void DiskFile::preallocate(int64_t size) {
    if (seek(size)) truncate();
    seek_or_fail(0);
}

bool DiskFile::truncate() { return os::truncate_file(handle_); }

void DiskFile::set_times(const uint64_t* mtime, const uint64_t* ctime, const uint64_t* atime) {
    if (is_open()) os::set_file_times(handle_, mtime, ctime, atime);
}

bool DiskFile::is_device() const { return is_open() && os::is_device(handle_); }

bool DiskFile::close_all() {
    g_close_all_running++;
    bool all = true;
    for (auto& slot : g_open_files) {
        DiskFile* f = slot;
        if (!f) continue;
        f->report_errors = false;
        bool ok = f->created_ ? f->close_and_delete() : f->close();
        if (ok)
            slot = nullptr;
        else
            all = false;
    }
    g_close_all_running--;
    return all;
}

}  // namespace vok
