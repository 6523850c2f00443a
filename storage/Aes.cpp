#include "storage/Aes.h"

#include <climits>
#include <openssl/evp.h>

namespace Tolvanex::Aes {
namespace {

// The cipher takes an int length, so long buffers go through in slices.
constexpr size_t kSliceBytes = size_t(1) << 30;

bool run(const unsigned char* key, unsigned char* data, size_t length, bool encrypting)
{
    if (length % kBlockBytes != 0 || key == nullptr || (data == nullptr && length != 0))
        return false;
    if (length == 0)
        return true;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr)
        return false;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypting ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    for (size_t done = 0; ok && done < length;) {
        const size_t slice = length - done < kSliceBytes ? length - done : kSliceBytes;
        int written = 0;
        // ECB transforms block by block, so input and output may be the same buffer
        ok = EVP_CipherUpdate(ctx, data + done, &written, data + done, int(slice)) == 1 && size_t(written) == slice;
        done += slice;
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace

bool encrypt256Ecb(const unsigned char* key, unsigned char* data, size_t length)
{
    return run(key, data, length, true);
}

bool decrypt256Ecb(const unsigned char* key, unsigned char* data, size_t length)
{
    return run(key, data, length, false);
}

} // namespace Tolvanex::Aes
