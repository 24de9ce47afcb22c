# Fails when FILE is larger than MAX_BYTES.
#   cmake -DFILE=DEMO.COM -DMAX_BYTES=16384 -P check-size.cmake
file(SIZE "${FILE}" size)
if(size GREATER MAX_BYTES)
    message(FATAL_ERROR "FAIL ${FILE}: ${size} bytes, more than ${MAX_BYTES}")
endif()
message("PASS ${FILE}: ${size} bytes of at most ${MAX_BYTES}")
