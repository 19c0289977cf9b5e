// vok sfx: joins a self-extracting module and an archive into one program.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/exit_status.h"
#include "archive/format.h"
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

}  // namespace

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
        std::fprintf(stderr, "vok: %s is not a Vok archive\n", archive.c_str());
        return code_of(ExitCode::fatal);
    }
    // The module finds the archive only within its first 512 KiB.
    if (mod.size() + 7 > static_cast<size_t>(fmt::kSearchBuffer - 16)) {
        std::fprintf(stderr, "vok: the module %s is too large to be found behind\n", module.string().c_str());
        return code_of(ExitCode::fatal);
    }
    std::string tmp = output + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(mod.data(), static_cast<std::streamsize>(mod.size()));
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
    if (!opt.quiet) std::printf("%s: %zu bytes (module %zu + archive %zu)\n", output.c_str(), mod.size() + arc.size(),
                                mod.size(), arc.size());
    return 0;
}

}  // namespace vok
