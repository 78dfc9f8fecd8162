// The yardstick of the API client's series benchmark: the same POST requests over one libcurl easy
// handle with the client's transfer settings (peer and host check, client certificate, cookie engine,
// write into a string), and nothing else. One request first opens the connection; then each series of
// count requests is timed on its own and its nanoseconds printed on a line.
//
//   bench_raw_curl_series <url> <body> <ca> <cert> <key> <pass phrase> <count> <series>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::size_t Append(char* data, std::size_t size, std::size_t count, void* reply) {
    static_cast<std::string*>(reply)->append(data, size * count);
    return size * count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s url body ca cert key pass count series\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[7]);
    const int series = std::atoi(argv[8]);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, argv[3]);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSLCERT, argv[4]);
    curl_easy_setopt(handle, CURLOPT_SSLKEY, argv[5]);
    curl_easy_setopt(handle, CURLOPT_KEYPASSWD, argv[6]);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 120000L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, argv[1]);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, argv[2]);

    auto once = [handle] {
        std::string reply;
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
        long status = 0;
        const bool ok = curl_easy_perform(handle) == CURLE_OK &&
                        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                        status == 200 && !reply.empty();
        return ok;
    };
    int result = once() ? 0 : 1;
    for (int s = 0; s < series && result == 0; ++s) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count && result == 0; ++i)
            result = once() ? 0 : 1;
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("%lld\n", static_cast<long long>(ns));
    }
    curl_easy_cleanup(handle);
    curl_global_cleanup();
    return result;
}
