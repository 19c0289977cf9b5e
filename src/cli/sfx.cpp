// vok sfx: joins a self-extracting module and an archive into one program.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/exit_status.h"
#include "archive/format.h"
#include "crypt/crc32.h"
#include "fsys/paths.h"
#include "pack/archive_writer.h"
#include "ui/common/texts.h"
#include "cli/commands.h"

namespace vok {
namespace fs = std::filesystem;
namespace {

bool read_all(const fs::path& p, std::vector<char>& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Named modules are looked up beside the archiver (the build tree layout) and
// in ../lib/vok of an installed archiver.
fs::path find_module(const std::string& which, const char* argv0) {
    fs::path self;
    std::error_code ec;
    self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    fs::path dir = self.parent_path();
    fs::path rel = which == "linux" ? fs::path("vok-sfx")
                   : which == "win32" ? fs::path("win32") / "vok-sfx.exe"
                                       : fs::path("win64") / "vok-sfx.exe";
    for (const fs::path& base : {dir, dir.parent_path(), dir / ".." / "lib" / "vok"}) {
        fs::path p = base / rel;
        if (fs::exists(p, ec)) return p;
    }
    return dir / rel;
}

uint16_t le16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
uint32_t le32(const char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }

// Puts `script` into the archive as its comment: a comment block right after
// the archive block, in place of the one that was there. False (with the
// reason in `why`) for archives whose headers cannot be rewritten here.
bool replace_comment(std::vector<char>& arc, const std::vector<char>& script, std::string& why) {
    const size_t start = fmt::kMarkerSize;
    if (arc.size() < start + fmt::kCommonHeaderSize) {
        why = "the archive is cut short";
        return false;
    }
    uint16_t arc_flags = le16(&arc[start + 3]);
    uint16_t arc_size = le16(&arc[start + 5]);
    if (arc_flags & fmt::kArcEncryptedBlocks) {
        why = "its block headers are encrypted (give the script to 'vok a -z' instead)";
        return false;
    }
    if (arc_flags & fmt::kArcOldComment) {
        why = "it holds a comment of the old form";
        return false;
    }
    size_t pos = start + arc_size;
    if (arc_size < fmt::kCommonHeaderSize || pos > arc.size()) {
        why = "its archive block is damaged";
        return false;
    }
    // Drop the comment blocks in front of the first file.
    size_t rest = pos;
    while (rest + fmt::kFileHeaderFixedSize <= arc.size() &&
           static_cast<uint8_t>(arc[rest + 2]) == fmt::service) {
        uint16_t flags = le16(&arc[rest + 3]), size = le16(&arc[rest + 5]);
        uint64_t data = le32(&arc[rest + 7]);
        size_t name_at = rest + ((flags & fmt::kLarge) ? fmt::kFileHeaderLargeSize : fmt::kFileHeaderFixedSize);
        if (flags & fmt::kLarge) data |= static_cast<uint64_t>(le32(&arc[rest + fmt::kFileHeaderFixedSize])) << 32;
        uint16_t name_len = le16(&arc[rest + 26]);
        if (size < fmt::kFileHeaderFixedSize || name_at + name_len > arc.size() || rest + size + data > arc.size()) break;
        if (std::string(&arc[name_at], name_len) != "CMT") break;
        rest += size + data;
    }
    WriterEntry e;
    e.name = "CMT";
    e.service = true;
    e.attributes = 0;
    e.time_extension = false;
    e.full_size = script.size();
    e.content_crc = crc32(script.data(), script.size());
    std::vector<uint8_t> header = ArchiveWriter::build_entry_header(e, script.size());
    std::vector<char> out(arc.begin(), arc.begin() + static_cast<long>(pos));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), script.begin(), script.end());
    out.insert(out.end(), arc.begin() + static_cast<long>(rest), arc.end());
    arc.swap(out);
    return true;
}

// Whatever follows the archive in the self-extractor must not be taken for
// blocks of it. Code signing appends a certificate table (after padding to a
// multiple of 8 bytes) to the program, and the reader stops only at an end
// block: an archive that simply ends after its last data area would go on to
// read the padding and the certificate as a damaged block. So the output
// always ends its archive with an end block. One is appended when the block
// chain runs to the end of the archive without one: with `more_volumes` when
// the last entry continues in the next volume (which is what the end of such
// a volume means), plain otherwise. Encrypted block headers cannot be walked
// without the password; such archives, and chains that do not add up, are
// left as they are (the archiver always writes the end block itself).
enum class EndBlock { present, appended, unknown };

EndBlock ensure_end_block(std::vector<char>& arc) {
    if (arc.size() < fmt::kFirstBlockOffset) return EndBlock::unknown;
    if (le16(&arc[fmt::kMarkerSize + 3]) & fmt::kArcEncryptedBlocks) return EndBlock::unknown;
    uint64_t pos = fmt::kMarkerSize;
    bool continues = false;
    while (pos < arc.size()) {
        if (pos + fmt::kCommonHeaderSize > arc.size()) return EndBlock::unknown;
        const char* h = &arc[pos];
        uint8_t type = static_cast<uint8_t>(h[2]);
        uint16_t flags = le16(h + 3), size = le16(h + 5);
        if (type == fmt::end_of_archive) return EndBlock::present;
        uint64_t data = 0;
        if (type == fmt::file_entry || type == fmt::service) {
            const size_t fixed = (flags & fmt::kLarge) ? fmt::kFileHeaderLargeSize : fmt::kFileHeaderFixedSize;
            if (pos + fixed > arc.size()) return EndBlock::unknown;
            data = le32(h + 7);
            if (flags & fmt::kLarge) data |= static_cast<uint64_t>(le32(h + fmt::kFileHeaderFixedSize)) << 32;
            if (type == fmt::file_entry) continues = (flags & fmt::kToNext) != 0;
        } else if (type != fmt::archive_info && (flags & fmt::kHasDataArea)) {
            if (pos + fmt::kCommonHeaderSize + 4 > arc.size()) return EndBlock::unknown;
            data = le32(h + 7);
        }
        if (size < fmt::kCommonHeaderSize || data > arc.size()) return EndBlock::unknown;
        pos += size + data;
    }
    if (pos != arc.size()) return EndBlock::unknown;
    const uint16_t flags = continues ? fmt::kEndMoreVolumes : 0;
    uint8_t end[fmt::kCommonHeaderSize] = {0, 0, fmt::end_of_archive, static_cast<uint8_t>(flags), 0,
                                           fmt::kCommonHeaderSize, 0};
    uint16_t crc = static_cast<uint16_t>(crc32(end + 2, sizeof end - 2));
    end[0] = static_cast<uint8_t>(crc);
    end[1] = static_cast<uint8_t>(crc >> 8);
    arc.insert(arc.end(), end, end + sizeof end);
    return EndBlock::appended;
}

}  // namespace

// A first volume made self-extracting must carry a name from which the
// module finds the second volume beside it: setup.part1.exe looks for
// setup.part2.vok, setup.exe (extension-numbered volumes) for setup.v00.
static bool first_volume_named_for(const std::string& archive, const std::string& output, const std::vector<char>& arc) {
    if (arc.size() < fmt::kFirstBlockOffset) return true;
    uint16_t flags = static_cast<uint16_t>(static_cast<uint8_t>(arc[10]) | static_cast<uint8_t>(arc[11]) << 8);
    if (!(flags & fmt::kArcVolume)) return true;
    bool old_style = !(flags & fmt::kArcNumberedVolumes);
    char want[kNameCap], got[kNameCap];
    std::snprintf(want, sizeof want, "%s", fs::path(archive).filename().string().c_str());
    std::snprintf(got, sizeof got, "%s", fs::path(output).filename().string().c_str());
    next_volume_name(want, old_style);
    next_volume_name(got, old_style);
    if (std::strcmp(want, got) == 0) return true;
    std::string suggested = fs::path(archive).stem().string() + ".exe";
    std::fprintf(stderr, "vok: %s is a first volume: the self-extractor looks for %s, not %s, beside itself; "
                 "name it %s\n", archive.c_str(), want, got, suggested.c_str());
    return false;
}

int cmd_sfx(const CliOptions& opt, const std::string& archive, const std::string& output, const char* argv0) {
    fs::path module = (opt.module == "linux" || opt.module == "win32" || opt.module == "win64")
                          ? find_module(opt.module, argv0)
                          : fs::path(opt.module);
    std::vector<char> mod, arc;
    if (!read_all(module, mod)) {
        std::fprintf(stderr, "vok: cannot open the module %s\n", module.string().c_str());
        return code_of(ExitCode::open_failed);
    }
    if (!read_all(archive, arc)) {
        std::fprintf(stderr, "vok: cannot open %s\n", archive.c_str());
        return code_of(ExitCode::open_failed);
    }
    if (arc.size() < 7 || !fmt::is_marker(reinterpret_cast<const uint8_t*>(arc.data()))) {
        // The same line and code as l, x, e and t give for such a file.
        std::fprintf(stderr, "vok: %s: %s\n", archive.c_str(), load_text(TextId::unknown_format));
        return code_of(ExitCode::fatal);
    }
    if (!first_volume_named_for(archive, output, arc)) return code_of(ExitCode::fatal);
    if (!opt.comment_file.empty()) {
        std::vector<char> script;
        if (!read_all(opt.comment_file, script)) {
            std::fprintf(stderr, "vok: cannot open %s\n", opt.comment_file.c_str());
            return code_of(ExitCode::open_failed);
        }
        std::string why;
        if (!replace_comment(arc, script, why)) {
            std::fprintf(stderr, "vok: cannot put a script into %s: %s\n", archive.c_str(), why.c_str());
            return code_of(ExitCode::fatal);
        }
    }
    const bool end_appended = ensure_end_block(arc) == EndBlock::appended;
    std::vector<char> catalog;
    if (!opt.catalog_file.empty()) {
        std::vector<char> file;
        std::string why;
        if (!read_all(opt.catalog_file, file)) {
            std::fprintf(stderr, "vok: cannot open %s\n", opt.catalog_file.c_str());
            return code_of(ExitCode::open_failed);
        }
        if (!make_catalog_block(file, catalog, why)) {
            std::fprintf(stderr, "vok: cannot use the catalog %s: %s\n", opt.catalog_file.c_str(), why.c_str());
            return code_of(ExitCode::fatal);
        }
    }
    // The module finds the archive only within its first 512 KiB.
    if (mod.size() + catalog.size() + 7 > static_cast<size_t>(fmt::kSearchBuffer - 16)) {
        std::fprintf(stderr, "vok: the module %s is too large to be found behind\n", module.string().c_str());
        return code_of(ExitCode::fatal);
    }
    std::string tmp = output + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(mod.data(), static_cast<std::streamsize>(mod.size()));
        out.write(catalog.data(), static_cast<std::streamsize>(catalog.size()));
        out.write(arc.data(), static_cast<std::streamsize>(arc.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "vok: write error in %s\n", output.c_str());
            std::remove(tmp.c_str());
            return code_of(ExitCode::write_failed);
        }
    }
    std::error_code ec;
    fs::permissions(tmp, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    fs::rename(tmp, output, ec);
    if (ec) {
        std::fprintf(stderr, "vok: cannot create %s: %s\n", output.c_str(), ec.message().c_str());
        return code_of(ExitCode::create_failed);
    }
    if (!opt.quiet && end_appended)
        std::printf("%s: the archive had no end block; one was added behind it\n", output.c_str());
    if (!opt.quiet && catalog.empty())
        std::printf("%s: %zu bytes (module %zu + archive %zu)\n", output.c_str(), mod.size() + arc.size(), mod.size(),
                    arc.size());
    if (!opt.quiet && !catalog.empty())
        std::printf("%s: %zu bytes (module %zu + catalog %zu + archive %zu)\n", output.c_str(),
                    mod.size() + catalog.size() + arc.size(), mod.size(), catalog.size(), arc.size());
    return 0;
}

}  // namespace vok
