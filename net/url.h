#pragma once

// Address analysis used by the exchanges: pure functions of an address text.

#include "text/gbk_text.h"

namespace shelf {

/// Host name, lower case, without scheme and port.
Text url_host(std::string_view url);
/// Path and query of `url` after `host` (found without regard to case); "/" when none.
Text url_object(std::string_view url, std::string_view host);
/// Port of an http address; 80 when none is written, 0 when the written port is no number.
int url_port(std::string_view url);
/// Host of an http address, lower case, with ":" and port when `keep_port`. An "https://"
/// address yields the server "https".
Text url_server(std::string_view url, bool keep_port);

}  // namespace shelf
