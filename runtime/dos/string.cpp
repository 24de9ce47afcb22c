// The string services of the DOS library (memory copies are in memory.S).
#include <string.h>

extern "C" {

// Bytes compare as unsigned, so 0x80 ranks above 0x7F even where plain char is signed. A count of
// 0 gives 0.
int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* left = static_cast<const unsigned char*>(a);
    const unsigned char* right = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}


// "abc" with a count of 5 is followed by two zero bytes; with a count of 3 no terminator is
// written.
char* strncpy(char* destination, const char* source, size_t count) {
    size_t i = 0;
    for (; i < count && source[i] != '\0'; ++i) {
        destination[i] = source[i];
    }
    for (; i < count; ++i) {
        destination[i] = '\0';
    }
    return destination;
}


int strcmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char left = static_cast<unsigned char>(*a);
        const unsigned char right = static_cast<unsigned char>(*b);
        if (left != right) {
            return left < right ? -1 : 1;
        }
        // Both strings end here together. A shorter string has already lost above, its terminator
        // being less than any other byte: "ab" against "abc" gives -1.
        if (left == '\0') {
            return 0;
        }
    }
}



}  // extern "C"
