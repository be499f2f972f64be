#include "Tavrin/touch/Touch.h"

#include <charconv>
#include <system_error>

namespace tavrin {

TouchStringId makeTouchStringId(std::int64_t id, std::optional<double> beginTimestamp) {
  char buffer[TouchStringId::capacity()];
  char* const end = buffer + sizeof buffer;
  // The buffer holds the longest int64 and double texts, so neither conversion can run out of
  // room; the checks keep it so should the capacity ever shrink.
  std::to_chars_result result = std::to_chars(buffer, end, id);
  if (result.ec != std::errc{}) return TouchStringId();
  if (beginTimestamp && result.ptr != end) {
    char* const colon = result.ptr;
    *colon = ':';
    // Shortest text that reads back as the same double.
    result = std::to_chars(colon + 1, end, *beginTimestamp);
    if (result.ec != std::errc{}) result.ptr = colon;
  }
  return TouchStringId(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace tavrin
