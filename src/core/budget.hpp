#pragma once
// What one IFC or IFCX file may expand to once read. A small file whose content is named many
// times, or whose geometry follows from a few numbers, would otherwise take gigabytes of memory
// or minutes of work. Every builder takes what it is about to allocate from the file's budget
// before it allocates, and a file that would pass the budget is refused whole.
#include <cstddef>
#include <cstdint>
#include <string>

namespace brelo::core {

// What the document's records take, per item, in round figures: the figures that decide whether
// a file is refused, not the allocator's exact ones.
inline constexpr std::uint64_t kVertexBytes = 24;
inline constexpr std::uint64_t kTriangleBytes = 12;
inline constexpr std::uint64_t kPointBytes = 24;
inline constexpr std::uint64_t kPropertyRowBytes = 100;
inline constexpr std::uint64_t kNodeBytes = 256;
inline constexpr std::uint64_t kInstanceBytes = 128;

// The document of a file may take 64 bytes for each byte of the file, and at least 1 GiB. No
// real file comes near either: the largest ratio measured is a few dozen times a file of a few
// kilobytes, and no file over a megabyte passes a few times its size.
inline constexpr std::uint64_t kMinDocumentBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kDocumentBytesPerFileByte = 64;

// The work of one file, in steps. Every loop whose length the file decides draws from one
// count before or as it runs, so that a file that asks for minutes of work in any of them, or
// a little in each, is refused in seconds. A step is about one sorting of a polygon by a plane;
// the other loops count what costs about as much:
inline constexpr std::uint64_t kWorkPerSort = 1;        // a polygon sorted by a plane in a boolean
inline constexpr std::uint64_t kWorkPerPiece = 64;      // a polygon piece a boolean cuts
inline constexpr std::uint64_t kWorkPerClipStep = 1;    // a node ear clipping walks or tests
inline constexpr std::uint64_t kWorkPerCurvePoint = 4;  // a point sampled on a curve or an edge
inline constexpr std::uint64_t kWorkPerMeshItem = 1;    // a vertex or triangle a builder makes or copies
inline constexpr std::uint64_t kWorkPerWalkStep = 1;    // a link followed in a relation walk
// and, in a STEP file, an entity looked up or an element of a list read: 1 (take_step); and,
// in each pass over the finished scene, a node, geometry, vertex, triangle, point or placement
// the pass handles: 1.

// A file may take kWorkPerFileByte steps for each of its bytes, and at least kMinWork: about
// ten seconds of the slowest kind (booleans over large operands, tens of nanoseconds a step).
// Real files and the benchmark models take at most 10.8 steps a byte (the model of advanced
// faces, its B-spline patches drawn to their bounds), and real files of a megabyte or more 1.9
// at most (B-spline faces of 1.2 MB).
inline constexpr std::uint64_t kMinWork = 256'000'000;
inline constexpr std::uint64_t kWorkPerFileByte = 32;
// The names the booleans' figures had before the count took in every loop.
inline constexpr std::uint64_t kMinBooleanWork = kMinWork;
inline constexpr std::uint64_t kBooleanWorkPerFileByte = kWorkPerFileByte;

// The sources of a workspace are one input and share one budget, sized from the workspace's
// bytes on disk: 512 document bytes and 128 steps for each, and the floors above, once. A byte
// on disk stands for several of the sources it packs: workspaces of the real files past 10 KB
// take at most 33 document bytes and 13 steps a byte on disk, the 300 MB benchmark model packed
// 40 times 61 and 28, which leaves four times as much or more; none of up to 2 MB gets more than
// the floors.
inline constexpr std::uint64_t kDocumentBytesPerWorkspaceByte = 512;
inline constexpr std::uint64_t kWorkPerWorkspaceByte = 128;

// The limits of one read; 0 stands for the default for the file's size. Tests pass small ones.
// `boolean_work` bounds the file's whole work (it first bounded the booleans alone).
struct ExpansionLimits {
  std::uint64_t document_bytes = 0;
  std::uint64_t boolean_work = 0;
};

// `limits` with each 0 replaced by the default for a file of `file_bytes`.
ExpansionLimits resolved_limits(ExpansionLimits limits, std::size_t file_bytes);

// The limits the sources of a workspace of `disk_bytes` on disk share.
ExpansionLimits workspace_limits(std::uint64_t disk_bytes);

// count × each, held at the largest figure rather than wrapping round.
std::uint64_t times(std::uint64_t count, std::uint64_t each);
// a + b, held at the largest figure likewise.
std::uint64_t plus(std::uint64_t a, std::uint64_t b);
// What a mesh of `vertices` points and `triangles` triangles takes.
std::uint64_t mesh_bytes(std::uint64_t vertices, std::uint64_t triangles);

class ExpansionBudget {
 public:
  // Without limits: nothing is ever refused (decoders called outside a read).
  ExpansionBudget() = default;
  // `limits` as resolved_limits gives them.
  explicit ExpansionBudget(ExpansionLimits limits);

  // Takes `bytes` when they fit in what is left. Once a take does not fit, the file is being
  // refused: that take and every later one take nothing and return false, so the builders give
  // up at once rather than build what will be thrown away.
  bool take(std::uint64_t bytes);
  // The same for the file's work, in steps (see kWorkPerSort and the rest).
  bool take_work(std::uint64_t steps);
  // take_work(1) for the reads of a file (an entity looked up, an element of a list read),
  // which come by the hundred million: a compare and an add while the file is within its work.
  bool take_step() {
    if (work_used_ < step_limit_) {
      ++work_used_;
      return true;
    }
    return take_work(1);
  }
  // The steps still left: 0 once the file is being refused. A loop that cannot count ahead
  // runs while it stays under this, then takes what it did.
  std::uint64_t work_left() const { return passed() ? 0 : work_limit_ - work_used_; }

  bool passed() const { return passed_ != Passed::No; }
  std::uint64_t bytes_used() const { return bytes_used_; }
  std::uint64_t work_used() const { return work_used_; }
  std::uint64_t bytes_limit() const { return bytes_limit_; }
  std::uint64_t work_limit() const { return work_limit_; }

  // Why the file is refused: "document expands to more than N bytes" or "document takes more
  // than N steps to build". Empty while nothing has passed.
  std::string message() const;

 private:
  enum class Passed : std::uint8_t { No, Bytes, Work };
  bool take_from(std::uint64_t amount, std::uint64_t limit, std::uint64_t& used, Passed why);
  std::uint64_t bytes_limit_ = UINT64_MAX;
  std::uint64_t work_limit_ = UINT64_MAX;
  std::uint64_t bytes_used_ = 0;
  std::uint64_t work_used_ = 0;
  // work_limit_ while nothing has passed, then 0: take_step's one compare covers both.
  std::uint64_t step_limit_ = UINT64_MAX;
  Passed passed_ = Passed::No;
};

// The budget of the read running on this thread, for loops deep in code shared by every
// builder (ear clipping) that no caller hands it to: a builder that forgets to pass it still
// draws from it. Null outside a read.
ExpansionBudget* current_budget();

// Makes `budget` the thread's current budget for its lifetime, then restores the one before.
class BudgetScope {
 public:
  explicit BudgetScope(ExpansionBudget& budget);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  ExpansionBudget* previous_;
};

}  // namespace brelo::core
