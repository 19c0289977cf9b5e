// The archiver's commands.
#pragma once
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
    bool assume_yes = false;
    Overwrite overwrite = Overwrite::ask;
    bool quiet = false;
    std::string comment_file;
    std::string output_dir;
    std::string module = "linux";
    NameForm names = NameForm::Encoded;
    PasswordBuffer password;        // -p: file data (and, with -hp, headers)
    bool encrypt_headers = false;   // -hp
    bool store_streams = false;     // -os: alternate data streams (Windows)
    bool store_security = false;    // -ac: security descriptors (Windows)
    bool ask_password = false;      // -p without a value: ask on the terminal
    unsigned crypt_version = kCryptVersionNew;  // --crypt-version=29 writes the older key derivation
};

int cmd_add(const CliOptions& opt, const std::string& archive, const std::vector<std::string>& paths);
int cmd_list(RunContext& run, const CliOptions& opt, const std::string& archive);
int cmd_extract(RunContext& run, const CliOptions& opt, const std::string& archive, char command);
int cmd_sfx(const CliOptions& opt, const std::string& archive, const std::string& output, const char* argv0);

}  // namespace vok
