#include "buffer.h"

#include <cstdlib>
#include <new>

namespace webval {

ByteBuffer::~ByteBuffer() { std::free(data_); }

char* ByteBuffer::Reserve(std::size_t wanted) {
  if (capacity_ - size_ < wanted) {
    if (wanted > static_cast<std::size_t>(-1) / 2 - size_) throw std::bad_alloc();
    // Grow by half again: amortised appends, and less unused tail than doubling.
    std::size_t capacity = capacity_ + capacity_ / 2;
    if (capacity < size_ + wanted) capacity = size_ + wanted;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  return data_ + size_;
}

}  // namespace webval
