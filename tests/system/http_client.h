// One HTTP request with curl, for the whole-device tests: an independent client of the device.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

struct HttpAnswer {
    long status = 0;  // 0 when the request failed
    std::string headers;
    std::string body;
};

// Sends `method` to `url` with the extra `headers` and `body`, from the local address
// `source` (empty: any), and waits at most 5 s for the whole answer.
inline HttpAnswer http_request(const std::string& url, const std::string& method = "GET",
                               const std::vector<std::string>& headers = {}, const std::string& body = "",
                               const std::string& source = "") {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if(!source.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, source.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if(method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if(!body.empty() || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    struct curl_slist* list = nullptr;
    for(const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    auto sink = [](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    };
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +sink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +sink);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
    if(curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return answer;
}
