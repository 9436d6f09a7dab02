#include "gige/datagram_batch.hpp"

#include <algorithm>
#include <cstring>

namespace velmor::gige {

DatagramBatch::DatagramBatch() : buffers_(capacity * stream_datagram_size) {}

void DatagramBatch::clear_aims() {
  places_.fill(nullptr);
}

void DatagramBatch::aim(std::size_t index, std::uint8_t* place, std::size_t size,
                        std::uint32_t packet_id) {
  places_[index] = place;
  place_sizes_[index] = std::min(size, stream_datagram_size - stream_header_size);
  aimed_ids_[index] = packet_id;
}

std::size_t DatagramBatch::receive(int fd) {
  for (std::size_t i = 0; i < capacity; ++i) {
    std::uint8_t* own = buffer(i);
    if (places_[i] != nullptr) {
      const std::size_t at_place = place_sizes_[i];
      // The rest follows in the message's own buffer exactly where it would lie had the bytes at
      // the place gone there too, so taking back needs only the place's bytes moved.
      const net::ScatterPart parts[] = {{own, stream_header_size},
                                        {places_[i], at_place},
                                        {own + stream_header_size + at_place,
                                         stream_datagram_size - stream_header_size - at_place}};
      receiver_.set_parts(i, parts);
    } else {
      const net::ScatterPart whole[] = {{own, stream_datagram_size}};
      receiver_.set_parts(i, whole);
    }
  }
  return receiver_.receive(fd);
}

std::size_t DatagramBatch::landed(std::size_t index) const {
  const std::size_t length = size(index);
  if (places_[index] == nullptr || length <= stream_header_size) return 0;
  return std::min(length - stream_header_size, place_sizes_[index]);
}

bool DatagramBatch::in_place(std::size_t index) const {
  const std::size_t length = size(index);
  return places_[index] != nullptr && length >= stream_header_size &&
         length - stream_header_size <= place_sizes_[index];
}

const std::uint8_t* DatagramBatch::payload(std::size_t index) const {
  return in_place(index) ? places_[index] : buffer(index) + stream_header_size;
}

void DatagramBatch::take_back(std::size_t index) {
  const std::size_t count = landed(index);
  if (count > 0) {
    std::memcpy(buffer(index) + stream_header_size, places_[index], count);
    std::memset(places_[index], 0, count);
  }
  places_[index] = nullptr;
}

}  // namespace velmor::gige
