// vok: the archiver. Writes Vok archives and self-extractors, lists, tests and
// extracts them.
//
//   vok a [-m0..5] [-s] [-z FILE] ARCHIVE PATH...   add (recurse into folders)
//   vok l ARCHIVE                                    list
//   vok t ARCHIVE                                    test
//   vok x [-o DIR] [-y|-o+|-o-] ARCHIVE              extract with paths
//   vok e [-o DIR] [-y] ARCHIVE                      extract without paths
//   vok sfx [--module linux|win32|win64|PATH] [--catalog FILE] ARCHIVE OUTPUT
//   vok sfx --catalog-template                      print a message catalog to translate
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "app/large_heap.h"
#include "app/run_context.h"
#include "cli/cli_report.h"
#include "cli/commands.h"
#include "fsys/text_encoding.h"
#include "ui/console/console_front_end.h"
#include "os/os_console.h"

namespace {

// Printed to standard output for --help, -h or help given as the command; each usage error points
// the user here instead of repeating it.
const char kUsage[] =
    "usage: vok COMMAND [OPTIONS] ARCHIVE [PATH...]\n"
    "\n"
    "commands:\n"
    "  a    add PATHs to a new ARCHIVE (folders are added with everything below them)\n"
    "  l    list the entries of ARCHIVE\n"
    "  t    test ARCHIVE: decode every entry and check its CRC, write nothing\n"
    "  x    extract ARCHIVE with the stored paths\n"
    "  e    extract ARCHIVE without paths (names only)\n"
    "  sfx  join a self-extracting module and ARCHIVE into OUTPUT\n"
    "\n"
    "options:\n"
    "  -m0..-m5     method: 0 store, 1 fastest .. 5 best (default 3); a file that does not\n"
    "               shrink by 1 % is stored. Memory to compress, a thread, beside the file\n"
    "               being compressed (read whole): -m1..-m3 about 30 MiB, -m4/-m5 about 80 MiB,\n"
    "               up to twice the model memory more where the context model is tried\n"
    "               (measured: 150 MiB for 9 MB of text at the default 64 MiB); -s: one LZ\n"
    "               coder and one model for the stream (two of each from 16 MiB of LZ input\n"
    "               on), files held while they work apart, and the model's coding of long\n"
    "               runs, made while the coders are chosen (250 MiB for a 57 MB corpus);\n"
    "               extraction needs 4 MiB, or the model's\n"
    "  -s           solid: compress the files as one stream, similar files side by side\n"
    "               (by extension, then name; files of a kind that outgrow the 4 MiB window\n"
    "               also by shared content); with -m4/-m5 each run of files of one kind\n"
    "               takes LZ or the context model, whichever codes a sample of it smaller\n"
    "  -mt N        a: compress on N threads (default: every core); the archive is the same\n"
    "               for every N\n"
    "  -mc[O[:M]]   code every file with the context model, order O (2..64; by default 8 or\n"
    "               22, whichever codes the file smaller; 8 in solid archives), M MiB of model\n"
    "               memory (1..256, default 64; extraction needs as much, a small file asks\n"
    "               for less); -m4 and -m5 pick it per file when it beats LZ on a sample\n"
    "  -mf-         no data filters (executables, images, audio are otherwise filtered where it pays)\n"
    "  -z FILE      take the archive comment (the setup script) from FILE\n"
    "  -os          a: store the alternate data streams of files and folders (Windows)\n"
    "  -ac          a: store their security descriptors (Windows)\n"
    "               x and the modules restore both on Windows; on Linux a stream is not\n"
    "               restored (one line counts them) and a descriptor is passed over\n"
    "  -o DIR       extract into DIR (created when missing)\n"
    "  -y, -o+      replace existing files without asking\n"
    "  -o-          keep existing files without asking\n"
    "               (neither: ask on a terminal; without one, keep them and say so once)\n"
    "  -pPASSWORD   encrypt (a) or decrypt (x, e, t, l) with PASSWORD; -p alone asks for it\n"
    "  -hpPASSWORD  a: also encrypt the block headers (names, sizes, comment)\n"
    "  -v SIZE[k|m|g]  a: split the archive into volumes of at most SIZE bytes (k, m, g:\n"
    "               KiB, MiB, GiB): NAME.part1.vok, NAME.part2.vok, ...; x, e, t and l read\n"
    "               such a set given its first volume, and sfx makes the first volume\n"
    "               self-extracting (NAME.part1.exe finds NAME.part2.vok beside it)\n"
    "  -vn          a: with -v, the older names NAME.vok, NAME.v00, NAME.v01, ...\n"
    "  -q           print errors only (l still lists)\n"
    "  --names=encoded|utf8   how non-ASCII names are stored (default encoded)\n"
    "  --module linux|win32|win64|PATH   the module for sfx (default linux)\n"
    "  --script FILE   sfx: the setup script of the self-extractor (replaces the archive's comment)\n"
    "  --catalog FILE  sfx: a message catalog (translated texts) put between the module and the archive\n"
    "  --catalog-template   sfx: print every text of the module with its key, ready to translate\n"
    "\n"
    "entries keep their origin: added on Linux they carry their mode (origin Unix), which\n"
    "vok x and the Linux module restore and the Windows module turns into plain files and\n"
    "folders; added on Windows they carry Windows attributes (0644/0755 on Linux, no write\n"
    "bits when read-only). Links, devices, sockets and pipes are skipped (exit code 1).\n"
    "\n"
    "exit codes: 0 ok, 1 warning, 2 fatal error (also: not an archive), 3 damaged data,\n"
    "            5 write error, 6 cannot open, 8 out of memory, 9 cannot create, 255 cancelled\n";

// Asks for the password on the terminal (twice when it will encrypt).
bool read_password_twice(vok::CliOptions& opt, bool confirm) {
    // Asking needs a terminal; with input redirected the caller gets false, which main turns into
    // the cancelled exit code.
    if (!vok::os::stdin_is_terminal()) {
        std::fprintf(stderr, "vok: -p without a password needs a terminal to ask for it\n");
        return false;
    }
    vok::PasswordBuffer again;
    std::fputs("Enter password: ", stderr);
    // Reads straight into the option's buffer, with its capacity as the limit; a failed read is
    // also false.
    if (!vok::os::read_console_line(opt.password.data(), static_cast<int>(opt.password.capacity()), false))
        return false;
    // Only a asks twice (confirm is true just for it); the second entry goes into its own buffer
    // and must match exactly, or the result is false.
    if (confirm) {
        std::fputs("Reenter password: ", stderr);
        if (!vok::os::read_console_line(again.data(), static_cast<int>(again.capacity()), false)) return false;
        if (std::strcmp(again.c_str(), opt.password.c_str()) != 0) {
            std::fprintf(stderr, "vok: the passwords differ\n");
            return false;
        }
    }
    // An empty entry counts as failure, so pressing Enter alone cancels the command instead of
    // running it without a password.
    return !opt.password.empty();
}

// "50m" -> 52428800: a number and an optional unit k, m or g (powers of 1024).
bool parse_volume_size(const char* text, uint64_t& size) {
    char* end = nullptr;
    // Base 10 only; zero, or no digits at all, is rejected.
    unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || n == 0) return false;
    int shift = 0;
    switch (*end) {
        case 0: break;
        case 'k': case 'K': shift = 10; end++; break;
        case 'm': case 'M': shift = 20; end++; break;
        case 'g': case 'G': shift = 30; end++; break;
        default: return false;
    }
    // Text after the unit is rejected, and n must still fit in 63 bits once shifted: with m, n may
    // be at most 2^43 - 1. Example: "50m" gives n 50, shift 20, size 52428800.
    if (*end || n > (~0ull >> (shift + 1))) return false;
    size = static_cast<uint64_t>(n) << shift;
    // Sizes under 64 bytes, such as "63", fail like malformed ones.
    return size >= 64;
}

// Prints the problem and a pointer to --help on standard error and gives the fatal exit code,
// which main returns at once.
int usage_error(const char* what) {
    std::fprintf(stderr, "vok: %s\n(run 'vok --help' for the usage)\n", what);
    return vok::code_of(vok::ExitCode::fatal);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vok;
    init_dbcs_table();
    if (argc < 2) return usage_error("no command given");
    std::string cmd = argv[1];
    // Help is recognised only as the first argument; it prints the usage and exits 0, while a
    // later --help is an unknown option.
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    CliOptions opt;
    bool catalog_template_wanted = false;
    std::vector<std::string> args;
    // Options and names may be mixed in any order after the command; anything not starting with
    // '-', and a lone "-", collects in args, whose count each command checks below.
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next argument as this option's value and advances i past it, so the loop does
        // not see it again; nullptr when the option is the last argument. name is not used.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        // Everything after "--" is a name, even text that starts with '-'.
        if (a == "--") {
            for (i++; i < argc; i++) args.push_back(argv[i]);
            break;
        }
        // Exactly -m0 to -m5; -m6 or -m35 fall through every branch below to the unknown-option
        // error.
        if (a.size() == 3 && a[0] == '-' && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
            opt.level = a[2] - '0';
        } else if (a.rfind("-mc", 0) == 0) {
            // -mc, -mcORDER or -mcORDER:MEGABYTES
            opt.ppm = true;
            // Zero means not given: -mc alone turns the model on and leaves order and memory as
            // they were (by default automatic and 64 MiB), -mc12 sets the order, -mc12:32 both.
            // Text sscanf cannot read as a number, such as -mc:32, is an error; a negative value
            // fails the range checks.
            int order = 0, mem = 0;
            const char* v = a.c_str() + 3;
            if (*v && std::sscanf(v, "%d:%d", &order, &mem) < 1) return usage_error("-mc takes ORDER[:MEGABYTES]");
            if (order) {
                if (order < 2 || order > 64) return usage_error("the PPM order is 2..64");
                opt.ppm_order = order;
            }
            if (mem) {
                if (mem < 1 || mem > 256) return usage_error("the PPM memory is 1..256 MiB");
                opt.ppm_mem_mb = mem;
            }
        } else if (a.rfind("-mt", 0) == 0) {
            // -mt N or -mtN: threads for a (0 or none given: every core)
            const char* v = a.size() > 3 ? a.c_str() + 3 : value("-mt");
            char* end = nullptr;
            long n = v ? std::strtol(v, &end, 10) : -1;
            if (!v || end == v || *end || n < 1 || n > 256) return usage_error("-mt takes a thread count 1..256");
            opt.threads = static_cast<unsigned>(n);
        } else if (a == "-mf-") {
            opt.filters = false;
        } else if (a == "-mf" || a == "-mf+") {
            opt.filters = true;
        } else if (a == "-s") {
            opt.solid = true;
        } else if (a == "-y") {
            opt.assume_yes = true;
        } else if (a == "-q") {
            opt.quiet = true;
        } else if (a == "-z") {
            const char* v = value("-z");
            if (!v) return usage_error("-z needs a file name");
            opt.comment_file = v;
        } else if (a == "-os") {
            opt.store_streams = true;
        } else if (a == "-ac") {
            opt.store_security = true;
        } else if (a == "-o+" || a == "-o-") {
            // The third character chooses: '+' replaces without asking, '-' keeps; the last of -o+
            // and -o- given wins.
            opt.overwrite = a[2] == '+' ? Overwrite::all : Overwrite::none;
        } else if (a == "-o") {
            const char* v = value("-o");
            if (!v) return usage_error("-o needs a folder");
            opt.output_dir = v;
        } else if (a.rfind("-o", 0) == 0 && a.size() > 2) {
            // -oDIR with the folder joined on; -o+, -o- and -os are matched above, so they never
            // reach this branch.
            opt.output_dir = a.substr(2);
        } else if (a == "--script") {
            // Fills the same field as -z, so whichever of the two comes later is used.
            const char* v = value("--script");
            if (!v) return usage_error("--script needs a file name");
            opt.comment_file = v;
        } else if (a.rfind("--script=", 0) == 0) {
            opt.comment_file = a.substr(9);
        } else if (a == "--catalog") {
            const char* v = value("--catalog");
            if (!v) return usage_error("--catalog needs a file name");
            opt.catalog_file = v;
        } else if (a.rfind("--catalog=", 0) == 0) {
            opt.catalog_file = a.substr(10);
        } else if (a == "--catalog-template") {
            catalog_template_wanted = true;
        } else if (a == "--module") {
            const char* v = value("--module");
            if (!v) return usage_error("--module needs linux, win32, win64 or a path");
            opt.module = v;
        } else if (a.rfind("--module=", 0) == 0) {
            opt.module = a.substr(9);
        } else if (a == "-p" || a == "-hp") {
            // -p or -hp alone: the password is asked after every option is read; -hp also turns
            // header encryption on, and no later option turns it off.
            opt.ask_password = true;
            opt.encrypt_headers = opt.encrypt_headers || a == "-hp";
        } else if (a.rfind("-hp", 0) == 0 || a.rfind("-p", 0) == 0) {
            // The password is the rest of the argument after -hp or -p, so -pfoo gives foo; the
            // -hp form also turns header encryption on.
            bool headers = a.rfind("-hp", 0) == 0;
            opt.password.set(a.c_str() + (headers ? 3 : 2));
            opt.encrypt_headers = opt.encrypt_headers || headers;
            // Keep the password out of the process's visible arguments.
            for (char* q = argv[i] + (headers ? 3 : 2); *q; q++) *q = '*';
        } else if (a == "--crypt-version=29" || a == "--crypt-version=36") {
            // Only these two exact spellings are accepted; the last character tells 29 from 36,
            // and any other value is an unknown option.
            opt.crypt_version = a.back() == '9' ? kCryptVersionOld : kCryptVersionNew;
        } else if (a == "--names=utf8") {
            opt.names = NameForm::Utf8;
        } else if (a == "--names=encoded") {
            opt.names = NameForm::Encoded;
        } else if (a == "-vn") {
            // Matched before the -v prefix below, which would otherwise read "n" as a size.
            opt.volume_numbered = false;
        } else if (a.rfind("-v", 0) == 0) {
            // -v50m or -v 50m; a malformed size or one under 64 bytes is a usage error.
            const char* v = a.size() > 2 ? a.c_str() + 2 : value("-v");
            if (!v || !parse_volume_size(v, opt.volume_size))
                return usage_error("-v takes a size: a number with k, m or g (at least 64 bytes)");
        } else if (a.size() > 1 && a[0] == '-') {
            // Any other text starting with '-' is refused rather than taken for a name.
            return usage_error(("unknown option " + a).c_str());
        } else {
            args.push_back(a);
        }
    }
    // Asked only once all options are read, and only when no -pPASSWORD supplied one; a failure
    // exits with the cancelled code before any command runs.
    if (opt.ask_password && opt.password.empty()) {
        if (!read_password_twice(opt, cmd == "a")) return code_of(ExitCode::user_break);
    }
    if (cmd == "a") {
        if (args.size() < 2) return usage_error("a needs an archive name and at least one path");
        return cmd_add(opt, args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (cmd == "l" || cmd == "t" || cmd == "x" || cmd == "e") {
        if (args.size() != 1) return usage_error("give exactly one archive name");
        // The console, pane and run context live on main's stack for the whole command.
        ConsoleFrontEnd console;
        console.assume_yes = opt.assume_yes;
        console.quiet = opt.quiet;
        console.no_terminal_note =
            "vok: existing files are kept: there is no terminal to ask (-o+ replaces them, -o- keeps them quietly)";
        CliPane pane(console, args[0]);
        RunContext run(pane, console, large_blocks());
        // Overwrite::ask sets neither flag, leaving the console to ask or, with -y, to assume yes;
        // -o+ and -o- set one flag each.
        run.settings.overwrite_all = opt.overwrite == Overwrite::all;
        run.settings.skip_existing = opt.overwrite == Overwrite::none;
        // The password reaches the run only when non-empty, so without -p the run has none.
        if (!opt.password.empty()) run.set_password(opt.password.c_str());
        if (cmd == "l") return cmd_list(run, opt, args[0]);
        // cmd[0] is 't', 'x' or 'e' here; cmd_extract maps it to its own command letter.
        return cmd_extract(run, opt, args[0], cmd[0]);
    }
    // Checked before plain sfx, so the template needs no archive and no output; giving names with
    // it is an error.
    if (cmd == "sfx" && catalog_template_wanted) {
        if (!args.empty()) return usage_error("--catalog-template takes no archive");
        std::string t = catalog_template();
        std::fwrite(t.data(), 1, t.size(), stdout);
        return 0;
    }
    if (cmd == "sfx") {
        // argv[0] is cmd_sfx's fallback for finding a named module beside this program.
        if (args.size() != 2) return usage_error("sfx needs an archive and an output name");
        return cmd_sfx(opt, args[0], args[1], argv[0]);
    }
    // Anything else, an upper-case X for instance, is an unknown command with the fatal exit code.
    return usage_error(("unknown command " + cmd).c_str());
}
