#include "buffer.h"

#include <new>

#include "platform/platform.h"

namespace webval {

ByteBuffer::~ByteBuffer() { platform::ReleaseBlock(data_, capacity_); }

char* ByteBuffer::Reserve(std::size_t wanted) {
  if (capacity_ - size_ < wanted) {
    if (wanted > static_cast<std::size_t>(-1) / 2 - size_) throw std::bad_alloc();
    // Grow by half again: amortised appends, and less unused tail than doubling.
    std::size_t capacity = capacity_ + capacity_ / 2;
    if (capacity < size_ + wanted) capacity = size_ + wanted;
    data_ = platform::ResizeBlock(data_, size_, capacity_, capacity);
    capacity_ = capacity;
  }
  return data_ + size_;
}

}  // namespace webval
