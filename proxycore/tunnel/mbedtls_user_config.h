// Corvo's changes to mbedTLS's default configuration, read through MBEDTLS_USER_CONFIG_FILE so
// that the fetched sources stay as Debian ships them.
#pragma once

// Tunnels run on many threads at once and share PSA's key store and random generator: both
// need the library's locks. winpthreads on Windows, the C library's pthreads natively.
#define MBEDTLS_THREADING_C
#define MBEDTLS_THREADING_PTHREAD

// Sockets are ours (Winsock at the edges); the library only sees buffers.
#undef MBEDTLS_NET_C
