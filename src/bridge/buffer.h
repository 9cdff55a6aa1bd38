// The collected validator output: one contiguous block that grows in place.
#pragma once

#include <cstddef>
#include <string_view>

namespace webval {

// The host grows a large block by moving pages rather than copying bytes, so
// a big report never needs room for two copies of itself at once.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Room for at least `wanted` more bytes after the end; throws std::bad_alloc.
  char* Reserve(std::size_t wanted);
  // Counts `n` bytes written into the room Reserve gave.
  void Commit(std::size_t n) { size_ += n; }

  std::string_view View() const { return {data_, size_}; }
  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace webval
