file(SIZE "${FILE}" sz)
math(EXPR kib "${sz} / 1024")
message("module size: ${FILE}: ${sz} bytes (${kib} KiB; the archive search window is 512 KiB)")
