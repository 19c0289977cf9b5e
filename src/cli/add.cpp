// vok a: collects the paths (folders recursively, relative paths kept) and
// writes them with their times and attributes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/exit_status.h"
#include "archive/format.h"
#include "cli/commands.h"
#include "crypt/crc32.h"
#include "fsys/dir_scan.h"
#include "fsys/file_time.h"
#include "os/os_console.h"
#include "os/os_fs.h"
#include "pack/archive_writer.h"
#include "pack/crypt_writer.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "pack/stream_blocks.h"

namespace vok {
namespace fs = std::filesystem;
namespace {

struct Item {
    fs::path path;         // on disk
    std::string name;      // in the archive, "\" separators
    bool directory = false;
};

std::string archive_name_of(const fs::path& rel) {
    std::string s = rel.generic_u8string().empty() ? std::string() : std::string(
        reinterpret_cast<const char*>(rel.generic_u8string().c_str()));
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

void collect(const fs::path& p, const fs::path& base, std::vector<Item>& out, int& errors) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    if (ec) {
        std::fprintf(stderr, "vok: cannot read %s: %s\n", p.string().c_str(), ec.message().c_str());
        errors++;
        return;
    }
    fs::path rel = base.empty() ? p.filename() : base / p.filename();
    if (fs::is_directory(st)) {
        if (!rel.empty() && rel != ".") out.push_back({p, archive_name_of(rel), true});
        std::vector<fs::path> children;
        for (auto it = fs::directory_iterator(p, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            children.push_back(it->path());
        if (ec) {
            std::fprintf(stderr, "vok: cannot list %s: %s\n", p.string().c_str(), ec.message().c_str());
            errors++;
        }
        std::sort(children.begin(), children.end());
        for (const auto& c : children) collect(c, rel == "." ? fs::path() : rel, out, errors);
    } else if (fs::is_regular_file(st)) {
        out.push_back({p, archive_name_of(rel), false});
    } else {
        // Links, devices, sockets and pipes are not archived (a link is never
        // followed out of the tree); the archive is made without them.
        std::fprintf(stderr, "vok: skipping %s: not a file or folder\n", p.string().c_str());
        errors++;
    }
}

// Attributes and times of a file as the system reports them: DOS/Windows
// attribute bits (read-only from the write bits on POSIX) and the local
// modification time with its odd second and the part below one second.
struct SourceFacts {
    uint32_t attributes = 0;
    WriterTime mtime;
};

SourceFacts facts_of(const fs::path& p, bool directory) {
    SourceFacts f;
    f.attributes = directory ? fmt::kAttrDirectory : fmt::kAttrArchive;
    FoundFile ff;
    std::u16string wide = p.u16string();
    if (!find_one(p.string().c_str(), wide.c_str(), &ff)) return f;
    f.attributes = ff.attributes;
    const CalendarTime& c = ff.mtime;
    if (c.year < 1980) return f;  // DOS times start in 1980
    f.mtime.set = true;
    f.mtime.dos = to_dos(c);
    f.mtime.plus_second = (c.second & 1) != 0;
    f.mtime.fraction = static_cast<uint32_t>(c.remainder);
    return f;
}

class Progress {
public:
    explicit Progress(uint64_t total) : total_(total), on_(os::stdout_is_terminal()) {}
    void add(uint64_t n) {
        done_ += n;
        if (!on_ || total_ == 0) return;
        int pct = static_cast<int>(done_ * 100 / total_);
        if (pct != last_) {
            last_ = pct;
            std::fprintf(stderr, "\r%3d%%", pct);
            std::fflush(stderr);
        }
    }
    ~Progress() {
        if (on_ && last_ >= 0) std::fputs("\r    \r", stderr);
    }

private:
    uint64_t total_, done_ = 0;
    int last_ = -1;
    bool on_;
};

}  // namespace

int cmd_add(const CliOptions& opt, const std::string& archive, const std::vector<std::string>& paths) {
    std::vector<Item> items;
    int errors = 0;
    for (const auto& p : paths) {
        fs::path path(p);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) {
            std::fprintf(stderr, "vok: cannot find %s\n", p.c_str());
            errors++;
            continue;
        }
        // A folder given as "dir/" or "." adds its contents without its own name.
        std::string last = path.filename().string();
        if (fs::is_directory(path) && (last.empty() || last == "." || last == "..")) {
            std::vector<fs::path> children;
            for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
                children.push_back(it->path());
            std::sort(children.begin(), children.end());
            for (const auto& c : children) collect(c, fs::path(), items, errors);
        } else {
            collect(path, fs::path(), items, errors);
        }
    }
    if (items.empty()) {
        std::fprintf(stderr, "vok: nothing to add\n");
        return code_of(ExitCode::fatal);
    }
    std::vector<uint8_t> comment;
    if (!opt.comment_file.empty()) {
        std::ifstream in(opt.comment_file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vok: cannot open %s\n", opt.comment_file.c_str());
            return code_of(ExitCode::open_failed);
        }
        comment.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    uint64_t total = 0;
    for (const auto& it : items) {
        std::error_code ec;
        if (!it.directory) total += fs::file_size(it.path, ec);
    }

    // One file is written beside its final name and renamed when complete;
    // volumes are written under their own names and removed on failure.
    bool volumes = opt.volume_size != 0;
    std::string target = volumes ? first_volume_name(archive, opt.volume_numbered) : archive;
    std::string tmp = volumes ? target : archive + ".tmp";
    ArchiveWriter w;
    if (volumes) w.set_volumes(opt.volume_size, opt.volume_numbered);
    if (!w.create(tmp)) {
        std::fprintf(stderr, "vok: cannot create %s\n", archive.c_str());
        return code_of(ExitCode::create_failed);
    }
    bool encrypt = !opt.password.empty();
    uint16_t arc_flags = opt.solid ? fmt::kArcSolid : 0;
    if (encrypt && opt.encrypt_headers) arc_flags |= fmt::kArcEncryptedBlocks;
    bool ok = w.write_archive_block(arc_flags, encrypt && opt.encrypt_headers ? opt.crypt_version : 0);
    if (encrypt && opt.encrypt_headers) w.set_header_password(opt.password.c_str(), opt.crypt_version);
    // With encrypted headers the password is known before the comment is read,
    // so the comment is encrypted too; with -p alone it stays readable.
    if (!comment.empty())
        ok = ok && w.write_comment(comment, false, opt.encrypt_headers ? opt.password.c_str() : nullptr,
                                   opt.crypt_version);
    Progress progress(total);
    std::vector<uint8_t> buf(1 << 20);
    EncodeOptions eo;
    eo.level = opt.level;
    eo.filters = opt.filters;
    LzEncoder encoder(eo);
    // A solid stream keeps one model, so it cannot race orders per file: it
    // takes the short automatic order unless one is given.
    PpmEncoder ppm_solid(opt.ppm_order != 0 ? opt.ppm_order : kPpmAutoOrders[0], opt.ppm_mem_mb);
    PpmOptions ppm_options{opt.ppm_order, opt.ppm_mem_mb};
    bool first_packed = true;
    for (const auto& it : items) {
        WriterEntry e;
        e.name = it.name;
        e.name_form = opt.names;
        e.directory = it.directory;
        SourceFacts facts = facts_of(it.path, it.directory);
        e.attributes = facts.attributes;
        // On a POSIX system the entry carries its mode and the POSIX origin;
        // readers on Windows make it a plain file or folder.
        uint32_t mode = 0;
        if (os::unix_mode(it.path.string().c_str(), &mode)) {
            e.origin_system = fmt::kOriginUnix;
            e.attributes = mode;
        }
        e.mtime = facts.mtime;
        e.decoder_version = it.directory ? 20 : 29;
        e.packing_method = fmt::kMethodStored;
        std::error_code ec;
        uint64_t size = it.directory ? 0 : fs::file_size(it.path, ec);
        e.full_size = size;
        if (size >= 0xFFFFFFFFull) e.force_large = true;
        uint32_t crc = 0xFFFFFFFFu;
        uint64_t written = 0;
        FileEncryptor enc;
        if (encrypt && !it.directory) {
            e.encrypted = true;
            e.has_salt = true;
            e.decoder_version = static_cast<uint8_t>(opt.crypt_version);
            if (!make_salt(e.salt) || !enc.init(opt.password.c_str(), e.salt, opt.crypt_version)) {
                std::fprintf(stderr, "vok: no secure random source for the salt\n");
                ok = false;
                break;
            }
        }
        if (!it.directory && opt.level > 0 && size > 0) {
            // Compressed: the whole file is read, then encoded. Non-solid
            // files that do not shrink are stored instead.
            std::vector<uint8_t> data(static_cast<size_t>(size));
            std::FILE* f = std::fopen(it.path.string().c_str(), "rb");
            size_t got = f ? std::fread(data.data(), 1, data.size(), f) : 0;
            if (f) std::fclose(f);
            if (got != data.size()) {
                std::fprintf(stderr, "vok: cannot read %s\n", it.path.string().c_str());
                errors++;
                data.resize(got);
            }
            std::vector<uint8_t> packed;
            bool solid_continue = opt.solid && !first_packed;
            // The context model: always with -mc; with -m4/-m5 for single
            // files where it beats LZ on a sample.
            bool use_ppm = opt.ppm || (opt.level >= 4 && !opt.solid &&
                                       ppm_wins_on_sample(data.data(), data.size(), ppm_options, opt.level));
            bool coded = false;
            if (use_ppm) {
                coded = opt.solid ? ppm_solid.encode(data.data(), data.size(), packed)
                                  : ppm_encode(data.data(), data.size(), ppm_options, packed);
                if (!coded) packed.clear();
                // A solid stream cannot switch coders here: it stays with the model.
                if (!coded && opt.solid) {
                    std::fprintf(stderr, "vok: the context model cannot code %s in this solid stream\n",
                                 it.path.string().c_str());
                    ok = false;
                    break;
                }
            }
            if (!coded) encoder.encode(data.data(), data.size(), solid_continue, packed);
            first_packed = false;
            crc = crc32_update(crc, data.data(), data.size());
            e.full_size = data.size();
            bool use_packed = opt.solid || packed.size() < data.size();
            if (use_packed) {
                e.packing_method = static_cast<uint8_t>(fmt::kMethodStored + opt.level);
                e.solid = solid_continue;
            }
            written = data.size();
            std::vector<uint8_t>& body = use_packed ? packed : data;
            if (e.encrypted) {
                body.resize(FileEncryptor::padded_size(body.size()), 0);
                enc.encrypt_blocks(body.data(), body.size());
            }
            ok = w.begin_entry(e) && w.write_data(body.data(), body.size());
            progress.add(written);
        } else {
            if (!w.begin_entry(e)) {
                ok = false;
                break;
            }
            std::FILE* f = it.directory ? nullptr : std::fopen(it.path.string().c_str(), "rb");
            if (!it.directory && !f) {
                std::fprintf(stderr, "vok: cannot open %s\n", it.path.string().c_str());
                errors++;
            } else if (f) {
                size_t n;
                while (written < size && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
                    if (written + n > size) n = static_cast<size_t>(size - written);
                    crc = crc32_update(crc, buf.data(), n);
                    size_t out_n = n;
                    if (e.encrypted) {
                        // Chunks are whole 16-byte units except the last, which is padded.
                        out_n = FileEncryptor::padded_size(n);
                        std::fill(buf.begin() + static_cast<long>(n), buf.begin() + static_cast<long>(out_n), 0);
                        enc.encrypt_blocks(buf.data(), out_n);
                    }
                    if (!w.write_data(buf.data(), out_n)) {
                        ok = false;
                        break;
                    }
                    written += n;
                    progress.add(n);
                }
                std::fclose(f);
                if (written != size) {
                    std::fprintf(stderr, "vok: read error in %s\n", it.path.string().c_str());
                    errors++;
                }
            }
        }
        if (!ok || !w.end_entry(written, ~crc)) {
            ok = false;
            break;
        }
        if (opt.store_streams || opt.store_security) {
            ExtrasWritten x = write_file_extras(w, it.path.u16string(), opt.store_streams, opt.store_security,
                                                encrypt ? opt.password.c_str() : nullptr, opt.crypt_version);
            if (x.write_failed) {
                ok = false;
                break;
            }
            if (x.unreadable) {
                std::fprintf(stderr, "vok: cannot read the streams or the security of %s\n", it.path.string().c_str());
                errors++;
            }
        }
        if (!opt.quiet) std::printf("Adding %s\n", it.name.c_str());
    }
    ok = ok && w.write_end_block() && w.close();
    if (!ok) {
        if (w.volume_problem()[0])
            std::fprintf(stderr, "vok: %s: %s\n", archive.c_str(), w.volume_problem());
        else
            std::fprintf(stderr, "vok: write error in %s\n", archive.c_str());
        w.close();
        for (const auto& v : w.volume_paths()) std::remove(v.c_str());
        return code_of(ExitCode::write_failed);
    }
    if (volumes) {
        if (!opt.quiet)
            std::printf("%zu volume%s: %s ... %s\n", w.volume_paths().size(), w.volume_paths().size() == 1 ? "" : "s",
                        w.volume_paths().front().c_str(), w.volume_paths().back().c_str());
        return errors ? 1 : 0;
    }
    std::error_code ec;
    fs::rename(tmp, archive, ec);
    if (ec) {
        std::fprintf(stderr, "vok: cannot create %s: %s\n", archive.c_str(), ec.message().c_str());
        std::remove(tmp.c_str());
        return code_of(ExitCode::create_failed);
    }
    return errors ? 1 : 0;
}

}  // namespace vok
