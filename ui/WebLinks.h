// The web pages the client opens in the user's browser, from the configured hosts.
#pragma once

#include <string>

// "http://" + web host + "/user/index.html".
std::wstring UserPageAddress();
// "http://" + web host + "/user/toForgetPassword.html".
std::wstring ForgetPasswordAddress();
// The customer-service chat: "http://" + chat host + "/cgi/wpa.php?ln=1&key=" + the chat-link key.
std::wstring ChatAddress();
