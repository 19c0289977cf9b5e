# Headless wine64 for the end-to-end runs: a private Xvfb, a fresh prefix and
# HOME under the work folder, no Mono/HTML engine, no desktop integration.
#   wine_start WORKDIR; ...; wine_stop
WINE=/usr/lib/wine/wine64
WINESERVER_BIN=/usr/lib/wine/wineserver64

wine_start() {
    local dir=$1
    mkdir -p "$dir/home"
    export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
           XDG_CACHE_HOME="$dir/home/.cache"
    export WINEPREFIX="$dir/prefix" WINEARCH=win64 WINEDEBUG=-all
    # The prefix has no HTML engine: the web-browser control would be made
    # and then wait 10 s for a document that never comes, on every dialog
    # that shows an HTML text. Without its DLL (ieframe) the control cannot be
    # made and the text view falls back to the plain text at once. Set
    # WINE_BROWSER_CONTROL=1 to keep the control (the waiting path, checked
    # once by ui_win32_test.exe).
    local browser=ieframe,
    [ "${WINE_BROWSER_CONTROL:-0}" = 1 ] && browser=
    export WINEDLLOVERRIDES="${browser}mscoree,mshtml=;winemenubuilder.exe=d"
    export WINELOADER="$WINE" WINESERVER="$WINESERVER_BIN"
    unset WAYLAND_DISPLAY
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    WINE_XVFB_PID=$!
    local i=0
    while [ ! -s "$dir/display" ]; do
        i=$((i + 1)); [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; return 1; }
        sleep 0.1
    done
    export DISPLAY=":$(cat "$dir/display")"
    "$WINE" wineboot --init >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log" >&2; return 1; }
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
    "$WINESERVER_BIN" -w
    "$WINESERVER_BIN" -p
}

wine_stop() {
    [ -n "${WINEPREFIX:-}" ] && "$WINESERVER_BIN" -k 2>/dev/null
    if [ -n "${WINE_XVFB_PID:-}" ]; then kill "$WINE_XVFB_PID" 2>/dev/null; wait "$WINE_XVFB_PID" 2>/dev/null; fi
    WINE_XVFB_PID=
    return 0
}

# Z:\ path of a Linux path.
winpath() { echo "Z:$1" | tr / '\\'; }
