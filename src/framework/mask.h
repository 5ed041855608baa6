#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace framework {

/// `url` with the password of its user information replaced by "***", for
/// error texts and figures. The text may not parse, so the user information
/// is taken to run up to the last '@' before any query or fragment: a
/// password is never shown, at the price of masking too much in the odd path
/// that holds both ':' and '@'.
std::string MaskPassword(std::string_view url);

/// `text` with every password that `urls` carry in their user information,
/// as written and as percent-decoded (as libcurl reads it), replaced by
/// "***". Error texts may quote a URL whole, the proxy's included.
std::string MaskPasswords(std::string text, std::initializer_list<std::string_view> urls);

}  // namespace framework
