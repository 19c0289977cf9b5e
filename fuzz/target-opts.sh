# Sourced by the scripts that run fuzz targets (from the repository root):
# fuzz_target_opts TARGET prints, one a line, the options a target runs
# with: its dictionary (fuzz/TARGET.dict) and its input size limit (a line
# "fuzz-max-len: N" in fuzz/TARGET.cpp).
fuzz_target_opts() {
    local t=$1 n
    [ -f "fuzz/$t.dict" ] && echo "-dict=fuzz/$t.dict"
    n=$(grep -o 'fuzz-max-len: [0-9]*' "fuzz/$t.cpp" 2>/dev/null | head -1 | grep -o '[0-9]*$')
    [ -n "$n" ] && echo "-max_len=$n"
    return 0
}
