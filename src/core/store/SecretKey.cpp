/*
 * Fills a key from getrandom, counting a short read or error as failure, and zeroes its bytes
 * through mbedtls.
 */
#include "store/SecretKey.h"

#include <mbedtls/platform_util.h>

#include <sys/random.h>

bool SecretKey::Generate(SecretKey& key)
{
    return ::getrandom(key.m_bytes.data(), key.m_bytes.size(), 0) == static_cast<ssize_t>(kSize);
}

void SecretKey::Wipe()
{
    mbedtls_platform_zeroize(m_bytes.data(), m_bytes.size());
}
