// AES-256 in ECB mode over whole 16-byte blocks, the cipher of archive blocks and archive indexes.
#pragma once
#include <cstddef>

namespace Tolvanex::Aes {

constexpr size_t kBlockBytes = 16;
constexpr size_t kKeyBytes = 32;

// Encrypts or decrypts `length` bytes in place under a 32-byte key. `length` must be a multiple of
// 16 (0 is accepted and does nothing); false for any other length or a cipher failure, in which
// case the bytes may be partly transformed.
bool encrypt256Ecb(const unsigned char* key, unsigned char* data, size_t length);
bool decrypt256Ecb(const unsigned char* key, unsigned char* data, size_t length);

// `length` rounded up to a whole number of cipher blocks.
constexpr unsigned long long paddedLength(unsigned long long length)
{
    return (length + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
}

} // namespace Tolvanex::Aes
