#!/usr/bin/env bash
# The packager's guide (docs/setup-script.md) runs as written: every
# ```vok-script block becomes the setup script of a Linux self-extractor made
# from the guide's own payload (the ```sh file=NAME / ```text file=NAME
# blocks), which runs in a folder of its own with a private HOME, XDG
# folders, TMPDIR and program folder; the HTML comment "<!-- check ... -->"
# under the example says what must then be true. Every command of the script
# language must have an example. Then the man page: it renders without
# warnings, and `make install DESTDIR=...` puts the archiver, the module, the
# man page and the Windows modules where an installed vok finds them. Last,
# the README's "Make your first installer" runs as written.
#
# Check lines (paths relative to the case folder, {case} is its full path):
#   env: NAME=VALUE      in the self-extractor's environment
#   args: WORDS          its command line (default: none)
#   before: PATH: TEXT   a file made before the run (\n: new line; "#!": executable)
#   exit: N              its exit code
#   file: PATH / no-file: PATH / empty: DIR
#   has: PATH: TEXT      a line of PATH holds TEXT
#   out: / no-out: / err: / no-err: TEXT   standard output / error holds TEXT (or not)
#   first-out: TEXT      the first line of standard output
set -u
. "$(dirname "$0")/lib.sh"
MODULE=$BUILD/vok-sfx
GUIDE=$top/docs/setup-script.md
if [ ! -x "$MODULE" ] || [ ! -x "$VOK" ]; then
    echo "build/vok-sfx or build/vok is missing (make host)"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-guide.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# ---- The guide's payload, examples and checks -------------------------------
python3 - "$GUIDE" "$work" <<'PY' || { bad "the guide's examples can be read"; finish; exit 1; }
import os, re, sys
guide, work = sys.argv[1], sys.argv[2]
lines = open(guide, encoding="utf-8").read().split("\n")
heading, cases, pending, i = "", [], None, 0
def fail(msg):
    sys.exit(f"{guide}:{i + 1}: {msg}")
while i < len(lines):
    line = lines[i]
    if line.startswith("## "):
        heading = line[3:].strip()
    fence = re.match(r"^```(\S*)(.*)$", line)
    if fence:
        j = i + 1
        while j < len(lines) and lines[j] != "```":
            j += 1
        if j == len(lines):
            fail("a fenced block without its end")
        body = "\n".join(lines[i + 1:j]) + "\n"
        name = re.search(r"\bfile=(\S+)", fence.group(2))
        if fence.group(1) == "vok-script":
            if pending is not None:
                fail("the example before this one has no check")
            pending = {"heading": heading, "script": body, "line": i + 1}
        elif name:
            path = os.path.join(work, "payload", name.group(1))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").write(body)
            if body.startswith("#!"):
                os.chmod(path, 0o755)
        i = j + 1
        continue
    if line.strip() == "<!-- check":
        if pending is None:
            fail("a check without an example above it")
        j = i + 1
        while j < len(lines) and lines[j].strip() != "-->":
            j += 1
        pending["checks"] = [l for l in lines[i + 1:j] if l.strip()]
        cases.append(pending)
        pending, i = None, j + 1
        continue
    i += 1
if pending is not None:
    fail("the last example has no check")
for n, c in enumerate(cases, 1):
    d = os.path.join(work, "cases", "%02d" % n)
    os.makedirs(d)
    open(os.path.join(d, "script.txt"), "w").write(c["script"])
    open(os.path.join(d, "checks"), "w").write("\n".join(c["checks"]) + "\n")
    open(os.path.join(d, "name"), "w").write("%s (line %d)" % (c["heading"], c["line"]))
PY
check "the guide has a payload" [ -x "$work/payload/first-run.sh" ]
(cd "$work/payload" && "$VOK" a -q -m3 "$work/payload.vok" .) || { bad "vok a of the payload"; finish; exit 1; }

# Every command of the script language has an example of its own.
for kw in Title Text License Path Silent Overwrite Presetup Delete Setup Shortcut TempMode SavePath ExtSign; do
    check "the guide has an example of $kw" grep -qix "$kw\(=.*\)\?" <(cat "$work"/cases/*/script.txt)
done

has_text() { grep -qF -- "$2" "$1" || { echo "  no '$2' in $1:"; sed 's/^/    /' "$1" 2>/dev/null | head -8; return 1; }; }
lacks_text() { ! grep -qF -- "$2" "$1"; }
is_empty_dir() { [ -d "$1" ] && [ -z "$(ls -A "$1")" ]; }
same_text() { [ "$1" = "$2" ] || { echo "  expected '$2', got '$1'"; return 1; }; }

examples=0
for d in "$work"/cases/*/; do
    examples=$((examples + 1))
    C=${d%/}
    what=$(cat "$C/name")
    mkdir -p "$C/run" "$C/home/.config" "$C/home/.local/share" "$C/tmp" "$C/prog"
    "$VOK" sfx -q --module "$MODULE" --script "$C/script.txt" "$work/payload.vok" "$C/setup" \
        || { bad "$what: vok sfx --script"; continue; }
    envs=(); args=(); want_exit=0
    while IFS= read -r line; do
        key=${line%%:*}; val=${line#*: }; val=${val//\{case\}/$C}
        case $key in
            env) envs+=("$val") ;;
            args) read -ra args <<<"$val" ;;
            exit) want_exit=$val ;;
            before)
                path=$C/${val%%: *}; mkdir -p "$(dirname "$path")"
                printf '%b\n' "${val#*: }" > "$path"
                case ${val#*: } in '#!'*) chmod 755 "$path" ;; esac ;;
        esac
    done < "$C/checks"
    # No terminal: every question gets its default answer.
    (cd "$C/run" && env -u XDG_DESKTOP_DIR -u DISPLAY HOME="$C/home" XDG_CONFIG_HOME="$C/home/.config" \
        XDG_DATA_HOME="$C/home/.local/share" XDG_CACHE_HOME="$C/home/.cache" TMPDIR="$C/tmp" \
        VOK_SFX_PROGRAM_DIR="$C/prog" "${envs[@]}" timeout 60 "$C/setup" "${args[@]}" \
        </dev/null >"$C/out" 2>"$C/err"); rc=$?
    check "$what: exit code $want_exit" same_text "$rc" "$want_exit"
    while IFS= read -r line; do
        key=${line%%:*}; val=${line#*: }; val=${val//\{case\}/$C}
        case $key in
            env|args|exit|before) ;;
            file) check "$what: $val exists" [ -e "$C/$val" ] ;;
            no-file) check "$what: $val does not exist" [ ! -e "$C/$val" ] ;;
            empty) check "$what: $val is empty" is_empty_dir "$C/$val" ;;
            has) check "$what: ${val%%: *} holds '${val#*: }'" has_text "$C/${val%%: *}" "${val#*: }" ;;
            out) check "$what: prints '$val'" has_text "$C/out" "$val" ;;
            no-out) check "$what: does not print '$val'" lacks_text "$C/out" "$val" ;;
            err) check "$what: says '$val' on standard error" has_text "$C/err" "$val" ;;
            no-err) check "$what: does not say '$val' on standard error" lacks_text "$C/err" "$val" ;;
            first-out) check "$what: first line '$val'" same_text "$(head -1 "$C/out")" "$val" ;;
            *) bad "$what: unknown check line '$line'" ;;
        esac
    done < "$C/checks"
done
check "the guide's examples were run" [ "$examples" -ge 13 ]

# ---- The man page -------------------------------------------------------------
if command -v groff >/dev/null; then
    groff -man -Tutf8 -ww -z "$top/docs/vok.1" 2>"$work/groff.err"
    check "vok.1 renders without warnings" [ $? = 0 -a ! -s "$work/groff.err" ]
    cat "$work/groff.err"
    groff -man -Tutf8 "$top/docs/vok.1" 2>/dev/null | sed 's/\x08.//g' > "$work/vok.1.txt"
    # Every switch of vok --help has an entry of its own in the man page: a
    # line that begins with it (indented as man(7) indents a tagged paragraph).
    for sw in $("$VOK" --help | grep -oE '^  (-[a-z0-9+-]+|--[a-z-]+)' | sort -u); do
        check "vok.1 describes $sw" grep -qE -- "^ {7}$sw([^a-z-]|\$)" "$work/vok.1.txt"
    done
    for c in a l t x e sfx; do
        check "vok.1 describes the command $c" grep -qE "^ {7}$c( |$)" "$work/vok.1.txt"
    done
else
    if [ "${VOK_REQUIRE_ORACLES:-0}" = 1 ]; then bad "groff is missing (make deps)"; else echo "SKIP the man page: groff is missing"; fi
fi

# ---- make install --------------------------------------------------------------
stage=$work/stage
if make -s -C "$top" install DESTDIR="$stage" PREFIX=/usr >"$work/install.log" 2>&1; then
    ok "make install DESTDIR=... PREFIX=/usr"
    for f in bin/vok bin/vok-sfx; do check "make install: usr/$f executable" [ -x "$stage/usr/$f" ]; done
    check "make install: the man page" cmp -s "$top/docs/vok.1" "$stage/usr/share/man/man1/vok.1"
    check "make install: nothing outside DESTDIR/PREFIX" same_text "$(ls "$stage")" usr
    # The installed archiver finds the installed Linux module by name.
    (cd "$work/payload" && "$stage/usr/bin/vok" a -q "$work/inst.vok" .) &&
        "$stage/usr/bin/vok" sfx -q --module linux "$work/inst.vok" "$work/inst-setup"
    mkdir -p "$work/inst-run"
    (cd "$work/inst-run" && "$work/inst-setup" -s >/dev/null 2>&1)
    check "installed vok and vok-sfx: a working self-extractor" cmp -s "$work/payload/readme.txt" "$work/inst-run/readme.txt"
    if [ -f "$BUILD/win64/vok-sfx.exe" ]; then
        check "make install: the x86-64 module in lib/vok/win64" cmp -s "$BUILD/win64/vok-sfx.exe" "$stage/usr/lib/vok/win64/vok-sfx.exe"
        "$stage/usr/bin/vok" sfx -q --module win64 "$work/inst.vok" "$work/inst-setup.exe"
        check "installed vok finds the installed x86-64 module" \
            cmp -s "$BUILD/win64/vok-sfx.exe" <(head -c "$(stat -c %s "$BUILD/win64/vok-sfx.exe")" "$work/inst-setup.exe")
    fi
else
    bad "make install DESTDIR=... PREFIX=/usr"; cat "$work/install.log"
fi
# ---- The README's first installer, as written -------------------------------
# Its commands after the build ("make deps && make" is this test's
# precondition) run in a private HOME: make install PREFIX=$HOME/.local, the
# folder, the script, vok a, vok sfx for Windows and Linux, the installer.
if [ -f "$BUILD/win32/vok-sfx.exe" ]; then
    rh=$work/readme-home; mkdir -p "$rh/prog"
    sed -n '/^## Make your first installer/,/^## /p' "$top/README.md" | awk '/^```sh/ { f = 1; next } /^```/ { f = 0 } f' \
        > "$work/readme.sh"
    check "README: the first installer's commands begin with the build" grep -q '^make deps && make ' "$work/readme.sh"
    sed -i '/^make deps && make /d' "$work/readme.sh"
    (cd "$top" && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u MAKEFLAGS -u MAKELEVEL HOME="$rh" \
        VOK_SFX_PROGRAM_DIR="$rh/prog" bash -e "$work/readme.sh" </dev/null >"$work/readme.log" 2>&1); rc=$?
    check "README: the first installer's commands run: exit code 0" same_text "$rc" 0
    [ "$rc" = 0 ] || tail -5 "$work/readme.log"
    check "README: vok on the PATH it sets" [ -x "$rh/.local/bin/vok" ]
    check "README: the man page" [ -f "$rh/.local/share/man/man1/vok.1" ]
    check "README: the Windows installer begins with the i686 module" \
        cmp -s "$BUILD/win32/vok-sfx.exe" <(head -c "$(stat -c %s "$BUILD/win32/vok-sfx.exe")" "$rh/myapp-setup.exe")
    check "README: the Linux installer showed the title" grep -qx 'My App 1.0' "$work/readme.log"
    check "README: the Linux installer installed below the program folder" \
        same_text "$(cat "$rh/prog/My App/docs/manual.txt" 2>/dev/null)" 'How to use My App.'
else
    echo "SKIP the README's first installer: build/win32/vok-sfx.exe is not built (make win32)"
fi
finish
