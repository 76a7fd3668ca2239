/*
 * Keeps the tree of claimed places as one open-addressed hash table. nodes_ holds each place with
 * its parent, the index of the name that first claimed it, and the part's offset and length inside
 * that name. slots_ maps a hash of parent and part to a node index. claim walks a stored name part
 * by part, finding or adding a folder node for each part but the last, then settles the last as a
 * file or folder. Node 0 is the output directory, and node 1 with names_[0] is manifest.json.
 */
#include "workspace/claims.hpp"

#include <functional>

#include "support/quote.hpp"
#include "support/siphash.hpp"

namespace brelo::workspace {

Claims::Claims() {
  names_.push_back(kManifestFile);
  // Node 0 is never put in slots_, so find never returns it; top-level parts name it as their
  // parent.
  nodes_.push_back(Node{kNone, kNone, 0, 0, 0, 0});
  // Sixteen slots, a power of two, so `hash & mask` picks a slot; grow only doubles it.
  slots_.assign(16, kNone);
  add(0, 0, kManifestFile, hash_of(0, kManifestFile), true);
}

std::string_view Claims::part_of(const Node& node) const {
  return names_[node.claimant].substr(node.offset, node.length);
}

std::uint32_t Claims::hash_of(std::uint32_t parent, std::string_view part) {
  // Mixing in the parent sends one part in two folders to different slots; the high half is folded
  // into the 32 bits Node keeps.
  const std::size_t h = support::keyed_hash(part) ^ (std::size_t{parent} * 0x9E3779B97F4A7C15ull);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::uint32_t Claims::find(std::uint32_t parent, std::string_view part, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // Linear probing: an empty slot ends the search, which holds because nodes are never removed and
  // the table stays at most half full.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t n = slots_[i];
    if (n == kNone) return kNone;
    const Node& node = nodes_[n];
    if (node.hash == hash && node.parent == parent && part_of(node) == part) return n;
  }
}

std::uint32_t Claims::add(std::uint32_t parent, std::uint32_t claimant, std::string_view part,
                          std::uint32_t hash, bool file) {
  // At most half full, so that a probe ends soon.
  if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
  const auto n = static_cast<std::uint32_t>(nodes_.size());
  // `part` must be a view into names_[claimant]; only its offset there is kept, not a copy of its
  // bytes.
  const auto offset = static_cast<std::uint32_t>(part.data() - names_[claimant].data());
  nodes_.push_back(Node{parent, claimant, offset, hash, static_cast<std::uint32_t>(part.size()), file});
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != kNone) i = (i + 1) & mask;
  slots_[i] = n;
  return n;
}

void Claims::grow() {
  std::vector<std::uint32_t> slots(slots_.size() * 2, kNone);
  const std::size_t mask = slots.size() - 1;
  // Starts at 1 because node 0 is never in the table; stored hashes are reused, so no part is
  // hashed again.
  for (std::uint32_t n = 1; n < nodes_.size(); ++n) {
    std::size_t i = nodes_[n].hash & mask;
    while (slots[i] != kNone) i = (i + 1) & mask;
    slots[i] = n;
  }
  slots_ = std::move(slots);
}

std::string Claims::inside(std::string_view inner, std::uint32_t file_claimant) const {
  return "manifest contains source path " + support::cited(inner) + " inside " +
         (file_claimant != 0 ? "source path " + support::cited(names_[file_claimant])
                             : std::string(kManifestFile)) +
         ", which is a file";
}

std::optional<std::string> Claims::claim(std::string_view stored, bool& repeat) {
  repeat = false;
  const auto me = static_cast<std::uint32_t>(names_.size());
  names_.push_back(stored);
  // The parts, the last of which is the file when the name names one.
  const bool folder_only = names_no_file(stored);
  std::string_view leaf;
  std::uint32_t node = 0;
  std::optional<std::string> refusal;
  for_each_part(stored, [&](std::string_view part) {
    if (refusal) return;
    // Each part waits in leaf until the next arrives, so only parts with a successor are treated
    // as folders here; the last is settled after the loop.
    if (!leaf.empty()) {
      // The part before this one is a folder.
      const std::uint32_t hash = hash_of(node, leaf);
      std::uint32_t found = find(node, leaf, hash);
      if (found == kNone) {
        found = add(node, me, leaf, hash, false);
      } else if (nodes_[found].file) {
        refusal = inside(stored, nodes_[found].claimant);
        return;
      }
      node = found;
    }
    leaf = part;
  });
  if (refusal) return refusal;
  if (folder_only) {
    // Every part is a folder; the name itself lands on the last one, as the file it cannot be.
    if (leaf.empty()) return std::nullopt;
    const std::uint32_t hash = hash_of(node, leaf);
    std::uint32_t found = find(node, leaf, hash);
    if (found == kNone) {
      add(node, me, leaf, hash, false);
      return std::nullopt;
    }
    if (nodes_[found].file) return inside(stored, nodes_[found].claimant);
    return std::nullopt;
  }
  const std::uint32_t hash = hash_of(node, leaf);
  const std::uint32_t found = find(node, leaf, hash);
  if (found == kNone) {
    add(node, me, leaf, hash, true);
    return std::nullopt;
  }
  const Node& earlier = nodes_[found];
  // An earlier folder here, such as the folder a made by a/b, refuses a name that wants a as a
  // file; the message cites a/b inside a.
  if (!earlier.file) return inside(names_[earlier.claimant], me);
  if (earlier.claimant == 0) {
    return "manifest contains source path " + support::cited(stored) + " that would overwrite " +
           std::string(kManifestFile);
  }
  // The identical text again is one entry. Differing texts that reach one file node are refused
  // below.
  if (names_[earlier.claimant] == stored) {
    repeat = true;
    return std::nullopt;
  }
  return "manifest contains source paths " + support::cited(names_[earlier.claimant]) + " and " +
         support::cited(stored) + " that name one file";
}

// Top-level names are children of node 0.
bool Claims::taken(std::string_view top) const { return find(0, top, hash_of(0, top)) != kNone; }

Claims::Place Claims::place(std::uint32_t n) const {
  // The output directory has no folder or part, so kNone is given as its folder.
  if (n == 0) return Place{kNone, {}, false};
  const Node& node = nodes_[n];
  return Place{node.parent, part_of(node), node.file != 0};
}

std::uint32_t Claims::place_of(std::string_view stored) const {
  std::uint32_t node = 0;
  for_each_part(stored, [&](std::string_view part) {
    // Once a part is missing, node stays kNone and later parts are skipped, giving 0.
    if (node != kNone) node = find(node, part, hash_of(node, part));
  });
  return node == kNone ? 0 : node;
}

// Capacities rather than sizes, so what growth reserved is counted.
std::size_t Claims::bytes_held() const {
  return names_.capacity() * sizeof(std::string_view) + nodes_.capacity() * sizeof(Node) +
         slots_.capacity() * sizeof(std::uint32_t);
}

}  // namespace brelo::workspace
