/*
 * Implements DiskFile on top of the os file calls, and the FileRegistry slot table. Opening or
 * creating stores both name forms and, for a file with a host, calls file_opened once; close calls
 * file_closed. Every failure goes through failed, which asks the host only when report_errors is
 * set and a host exists. created_ marks output made by create, so the destructor and
 * FileRegistry::close_all delete it unless keep or close_and_delete cleared the mark first.
 * close_count_ rises on every close call and lets PositionGuard skip restoring a position once the
 * file was closed.
 */
#include "fsys/disk_file.h"

#include "fsys/fs_helpers.h"
#include "fsys/text_encoding.h"

namespace vok {
namespace {

template <typename C>
void copy_bounded(C* dst, const C* src, int cap) {
    int i = 0;
    if (src)
        for (; src[i] && i < cap - 1; i++) dst[i] = src[i];
    dst[i] = 0;
}

}  // namespace

// An open file made by create and not marked by keep is deleted here; a file that is not open is
// left alone.
DiskFile::~DiskFile() {
    if (is_open()) {
        if (created_)
            close_and_delete();
        else
            close();
    }
}

// The wide name is copied first because a null ANSI name is then derived from it; a null wide name
// leaves wide_name_ empty.
void DiskFile::store_names(const char* name, const char16_t* wide) {
    copy_bounded(wide_name_, wide, kNameCap);
    if (name)
        copy_bounded(name_, name, kNameCap);
    else
        wide_to_ansi(wide_name_, name_, kNameCap);
}

// Returns the host's answer, which only write uses as its retry signal; without a host or with
// reporting off the answer is false, so write gives up at once.
bool DiskFile::failed(FileFailure what, const char* name) {
    if (!report_errors || !host_) return false;
    return host_->file_failed(what, name ? name : name_);
}

bool DiskFile::open(const char* name, const char16_t* wide, bool for_update, bool share_write_arg) {
    os::Handle h = os::open_file(name ? name : "", wide, for_update, share_write || share_write_arg);
    created_ = false;
    if (h == os::kInvalidHandle) return false;
    handle_ = h;
    store_names(name, wide);
    // registered_ keeps a reopened file from being announced twice, and it ends up true only when
    // there is a host.
    if (host_ && !registered_) host_->file_opened(*this);
    registered_ = host_ != nullptr;
    return true;
}

bool DiskFile::open_or_report(const char* name, const char16_t* wide) {
    if (open(name, wide)) return true;
    // The shown name is built here because open stores names only on success, so name_ may still
    // hold an earlier file's name.
    char shown[kNameCap];
    if (name)
        copy_bounded(shown, name, kNameCap);
    else
        wide_to_ansi(wide, shown, kNameCap);
    failed(FileFailure::open, shown);
    return false;
}

bool DiskFile::create(const char* name, const char16_t* wide) {
    // Unlike open, create stores the names and sets created_ before testing the handle, so
    // create_or_report's message can use name_.
    handle_ = os::create_file(name ? name : "", wide);
    created_ = true;
    store_names(name, wide);
    if (handle_ == os::kInvalidHandle) return false;
    if (host_ && !registered_) host_->file_opened(*this);
    registered_ = host_ != nullptr;
    return true;
}

bool DiskFile::create_or_report(const char* name, const char16_t* wide) {
    if (create(name, wide)) return true;
    failed(FileFailure::create);
    return false;
}

bool DiskFile::close() {
    bool ok = true;
    if (is_open()) {
        // The handle is dropped and the host told even when the os close fails, so the file counts
        // as closed either way; the failure is reported afterwards.
        ok = os::close_file(handle_);
        handle_ = os::kInvalidHandle;
        if (registered_) {
            registered_ = false;
            host_->file_closed(*this);
        }
        if (!ok) failed(FileFailure::close);
    }
    // Counted even when nothing was open, which is enough for PositionGuard to stop restoring.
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
    // A failed device read of more than 20000 bytes is tried once more with 20000; a 65536-byte
    // request can then return at most 20000.
    if (n < 0 && is_device() && size > 20000) n = os::read_file(handle_, buf, 20000);
    if (n < 0) failed(FileFailure::read);
    return n;
}

uint8_t DiskFile::read_byte() {
    uint8_t b = 0;
    return read(&b, 1) == 1 ? b : 0;
}

bool DiskFile::write(const void* buf, int64_t size) {
    if (size == 0) return true;
    for (;;) {
        int64_t written = 0;
        if (os::write_file(handle_, buf, size, &written)) return true;
        if (!failed(FileFailure::write)) return false;
        // Retry: step back over a partial write and write the whole buffer again.
        if (written > 0 && written < size) seek_or_fail(tell() - written);
    }
}

bool DiskFile::seek(int64_t offset, os::SeekOrigin origin) {
    if (!is_open()) return true;
    // Negative offsets from Current or End become absolute: -10 from End on a 100-byte file is 90
    // from Begin.
    if (offset < 0 && origin != os::SeekOrigin::Begin) {
        offset += origin == os::SeekOrigin::Current ? tell() : length();
        origin = os::SeekOrigin::Begin;
    }
    return os::seek_file(handle_, offset, origin);
}

bool DiskFile::seek_or_fail(int64_t offset, os::SeekOrigin origin) {
    bool ok = seek(offset, origin);
    if (!ok) failed(FileFailure::seek);
    return ok;
}

int64_t DiskFile::tell() {
    int64_t p = os::tell_file(handle_);
    if (p < 0) {
        failed(FileFailure::seek);
        return -1;
    }
    return p;
}

int64_t DiskFile::length() {
    // The guard takes the current position before the seek to the end and returns there after tell
    // has read the length.
    PositionGuard guard(*this);
    seek_or_fail(0, os::SeekOrigin::End);
    return tell();
}

void DiskFile::preallocate(int64_t size) {
    // Seeking to size and truncating there sets the length; the position goes back to 0 whether or
    // not that worked.
    if (seek(size)) truncate();
    seek_or_fail(0);
}

bool DiskFile::truncate() { return os::truncate_file(handle_); }

void DiskFile::set_times(const uint64_t* mtime, const uint64_t* ctime, const uint64_t* atime) {
    if (is_open()) os::set_file_times(handle_, mtime, ctime, atime);
}

bool DiskFile::is_device() const { return is_open() && os::is_device(handle_); }

// ---- FileRegistry ----------------------------------------------------------

void FileRegistry::enter(DiskFile* f) {
    // An entered file keeps its one slot; with all 256 slots taken the file is not entered, and
    // close_all never reaches it.
    for (DiskFile* s : slots_)
        if (s == f) return;  // one object never takes two slots
    for (DiskFile*& slot : slots_)
        if (!slot) {
            slot = f;
            return;
        }
}

void FileRegistry::leave(DiskFile* f) {
    for (DiskFile*& slot : slots_)
        if (slot == f) slot = nullptr;
}

int FileRegistry::count() const {
    int n = 0;
    for (DiskFile* s : slots_) n += s != nullptr;
    return n;
}

bool FileRegistry::close_all() {
    bool all = true;
    for (DiskFile*& slot : slots_) {
        DiskFile* f = slot;
        if (!f) continue;
        // Reporting is switched off so that nothing asks the host at this point; each slot is
        // emptied even when its close fails.
        f->report_errors = false;
        bool ok = f->created() ? f->close_and_delete() : f->close();
        all = all && ok;
        slot = nullptr;
    }
    return all;
}

}  // namespace vok
