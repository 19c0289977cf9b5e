// The archiver's commands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypt/key_derivation.h"
#include "crypt/password.h"
#include "pack/name_encoder.h"

namespace vok {

class RunContext;

// What x and e do with a file that exists already (-o+, -o-; -y is `all` too).
enum class Overwrite { ask, all, none };

struct CliOptions {
    int level = 3;
    bool solid = false;
    bool filters = true;            // -mf- turns the data filters off
    bool ppm = false;               // -mc: the context model for every file
    int ppm_order = 0;              // 0: chosen per file (kPpmAutoOrders)
    int ppm_mem_mb = 64;
    unsigned threads = 0;           // -mt: threads for a (0: every core)
    bool assume_yes = false;
    Overwrite overwrite = Overwrite::ask;
    bool quiet = false;
    std::string comment_file;
    std::string catalog_file;       // sfx --catalog: a translation block before the archive
    std::string output_dir;
    std::string module = "linux";
    NameForm names = NameForm::Encoded;
    PasswordBuffer password;        // -p: file data (and, with -hp, headers)
    bool encrypt_headers = false;   // -hp
    bool store_streams = false;     // -os: alternate data streams (Windows)
    bool store_security = false;    // -ac: security descriptors (Windows)
    bool ask_password = false;      // -p without a value: ask on the terminal
    uint64_t volume_size = 0;       // -v: volumes of at most this many bytes (0: one file)
    bool volume_numbered = true;    // -vn: NAME.vok, NAME.v00, ... instead of NAME.partN.vok
    unsigned crypt_version = kCryptVersionNew;  // --crypt-version=29 writes the older key derivation
};

int cmd_add(const CliOptions& opt, const std::string& archive, const std::vector<std::string>& paths);
int cmd_list(RunContext& run, const CliOptions& opt, const std::string& archive);
int cmd_extract(RunContext& run, const CliOptions& opt, const std::string& archive, char command);
// The message catalog template (every key with its English text) and the
// block `vok sfx --catalog` writes: the marker line first, at most 65536
// bytes, no NUL, ending with a line end.
std::string catalog_template();
bool make_catalog_block(const std::vector<char>& file, std::vector<char>& block, std::string& why);
int cmd_sfx(const CliOptions& opt, const std::string& archive, const std::string& output, const char* argv0);

}  // namespace vok
