// Resolving the names a project's units mention to the declarations they mean.

#include "listings/xref_model.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qpl::xref {
namespace {

std::string Lowered(std::string_view s) {
  std::string out(s);
  ToSmallLetters(out);
  return out;
}

// s in small letters, in out: a buffer used again and again keeps its room.
std::string_view LowerInto(std::string_view s, std::string& out) {
  out.assign(s);
  ToSmallLetters(out);
  return out;
}

// Every name of the project's declarations and units is known by a number, so
// that the scopes are searched with integer keys and a name no unit declares is
// told by one look-up of its text.
class Names {
 public:
  void Reserve(std::size_t names) {
    std::size_t size = 64;
    while (3 * size < 4 * names) size *= 2;
    slots_.assign(size, Slot{});
  }
  // The number of name (in small letters); -1 when it is none of the project's.
  int Find(std::string_view name) const {
    if (slots_.empty()) return -1;
    const std::uint64_t h = Hash(name);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask; slots_[i].id != 0; i = (i + 1) & mask)
      if (slots_[i].tag == tag && texts_[slots_[i].id - 1] == name) return slots_[i].id - 1;
    return -1;
  }
  int Add(std::string_view lowered) {
    if (4 * (texts_.size() + 1) > 3 * slots_.size()) Grow();
    const std::uint64_t h = Hash(lowered);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    for (; slots_[i].id != 0; i = (i + 1) & mask)
      if (slots_[i].tag == tag && texts_[slots_[i].id - 1] == lowered) return slots_[i].id - 1;
    const int id = static_cast<int>(texts_.size());
    texts_.emplace_back(lowered);
    slots_[i] = Slot{tag, static_cast<std::uint32_t>(h), id + 1};
    return id;
  }

 private:
  // A name's hash, read eight bytes at a time. The last up to eight bytes are
  // read as two words of four that may overlap, or three single bytes, so
  // that no load waits for the bytes just copied to the stack; with the
  // length mixed in, the words still tell names of one length apart.
  static std::uint64_t Hash(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull ^ s.size();
    const char* p = s.data();
    std::size_t left = s.size();
    auto mix = [&h](std::uint64_t w) {
      h = (h ^ w) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    };
    for (; left > 8; p += 8, left -= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, 8);
      mix(w);
    }
    std::uint64_t w = 0;
    if (left >= 4) {
      std::uint32_t first = 0, last = 0;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + left - 4, 4);
      w = first | (static_cast<std::uint64_t>(last) << 32);
    } else if (left > 0) {
      const auto byte = [p](std::size_t k) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(p[k]));
      };
      w = byte(0) | (byte(left / 2) << 8) | (byte(left - 1) << 16);
    }
    mix(w);
    return h * 0xBF58476D1CE4E5B9ull;
  }
  // Open addressing, at most three quarters full; a slot keeps the hash's two
  // halves (the upper told apart first, the lower its home) and the id + 1.
  struct Slot {
    std::uint32_t tag = 0, low = 0;
    int id = 0;  // 0: free
  };
  void Grow() {
    std::vector<Slot> grown(std::max<std::size_t>(64, 2 * slots_.size()));
    const std::size_t mask = grown.size() - 1;
    for (const Slot& s : slots_) {
      if (s.id == 0) continue;
      std::size_t i = s.low & mask;
      while (grown[i].id != 0) i = (i + 1) & mask;
      grown[i] = s;
    }
    slots_ = std::move(grown);
  }
  std::deque<std::string> texts_;  // by id
  std::vector<Slot> slots_;
};

// A key of two numbers: a unit or a type, and a name.
std::uint64_t Key(int owner, int name) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(owner)) << 32) |
         static_cast<std::uint32_t>(name);
}

// The declarations' ids by key, in one array: added one by one, then laid out
// by Build, each key's together in the order they were added, and found
// through one open table of the keys (a probe reads one slot, not a node).
class NameMap {
 public:
  using Ids = std::span<const int>;
  void Reserve(std::size_t ids) { added_.reserve(ids); }
  void Add(std::uint64_t key, int id) { added_.emplace_back(key, id); }
  void Build() {
    std::size_t size = 16;
    while (size < 2 * added_.size()) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (const auto& [key, id] : added_) ++slots_[SlotOf(key)].count;
    std::uint32_t next = 0;
    for (Slot& slot : slots_) {
      slot.first = next;
      next += slot.count;
    }
    ids_.resize(added_.size());
    std::vector<std::uint32_t> filled(size, 0);  // by slot
    for (const auto& [key, id] : added_) {
      const std::size_t i = SlotOf(key);
      ids_[slots_[i].first + filled[i]++] = id;
    }
    added_ = {};
  }
  // The ids of key; empty: none.
  Ids Find(std::uint64_t key) const {
    if (slots_.empty()) return {};
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.count == 0) return {};
      if (slot.key == key) return Ids(ids_.data() + slot.first, slot.count);
    }
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t first = 0, count = 0;  // count 0: free
  };
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 29) & mask_;
  }
  // The slot of key, taken for it when it has none.
  std::size_t SlotOf(std::uint64_t key) {
    std::size_t i = Home(key);
    while (slots_[i].count != 0 && slots_[i].key != key) i = (i + 1) & mask_;
    slots_[i].key = key;
    return i;
  }
  std::vector<std::pair<std::uint64_t, int>> added_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<int> ids_;
};

using Ids = NameMap::Ids;

class Resolver {
 public:
  explicit Resolver(const std::vector<UnitScan>& units) : units_(units), first_(units.size()) {
    std::size_t declarations = 0;
    for (const UnitScan& scan : units) declarations += scan.declarations.size();
    out_.entries.reserve(declarations);
    decls_.reserve(declarations);
    level_.Reserve(declarations);
    interface_.Reserve(declarations);
    members_.Reserve(declarations);
    names_.Reserve(declarations + units.size());
    std::string low;  // a name in small letters
    for (std::size_t u = 0; u < units.size(); ++u) {
      const UnitScan& scan = units[u];
      if (!scan.name.empty())
        unit_by_name_.emplace(names_.Add(LowerInto(scan.name, low)), static_cast<int>(u));
      first_[u] = static_cast<int>(out_.entries.size());
      for (const Declaration& d : scan.declarations) {
        const int id = static_cast<int>(out_.entries.size());
        Entry e;
        e.name = d.owner >= 0
                     ? scan.declarations[static_cast<std::size_t>(d.owner)].name + "." + d.name
                     : d.name;
        e.kind = d.kind;
        e.unit = static_cast<int>(u);
        e.line = d.line;
        out_.entries.push_back(std::move(e));
        decls_.push_back(&d);
        const int name = names_.Add(LowerInto(d.name, low));
        if (d.owner >= 0) {
          members_.Add(Key(first_[u] + d.owner, name), id);
        } else {
          if (static_cast<std::size_t>(name) >= at_level_.size()) at_level_.resize(name + 1, false);
          at_level_[static_cast<std::size_t>(name)] = true;
          level_.Add(Key(static_cast<int>(u), name), id);
          if (d.in_interface) interface_.Add(Key(static_cast<int>(u), name), id);
        }
      }
    }
    level_.Build();
    interface_.Build();
    members_.Build();
    // The types named by declarations, by number: -1 for a name no unit
    // declares. The scan gives them in small letters.
    type_name_.reserve(decls_.size());
    for (const Declaration* d : decls_) type_name_.push_back(names_.Find(d->type));
    named_type_.assign(decls_.size(), kNotYet);
  }

  CrossReference Run() {
    for (std::size_t u = 0; u < units_.size(); ++u)
      order_.push_back(MakeSearchOrder(static_cast<int>(u)));
    for (std::size_t u = 0; u < units_.size(); ++u) {
      // The class of each method's scope, found once for all its mentions.
      const std::vector<Scope>& scopes = units_[u].scopes;
      owner_type_.assign(scopes.size(), -1);
      for (std::size_t s = 0; s < scopes.size(); ++s)
        if (!scopes[s].owner.empty())
          owner_type_[s] = FindType(static_cast<int>(u), names_.Find(scopes[s].owner));
      for (const Mention& m : units_[u].mentions) Resolve(static_cast<int>(u), m);
    }
    for (Entry& e : out_.entries) Tidy(e.uses);
    // By name in small letters, unit, line, and the order declared: the
    // entries' numbers are sorted, not the names.
    // The keys' text, one after the other in one string.
    std::size_t size = 0;
    for (const Entry& e : out_.entries) size += e.name.size();
    std::string lowered;
    lowered.reserve(size);
    for (const Entry& e : out_.entries) lowered += e.name;
    ToSmallLetters(lowered);
    std::vector<std::string_view> keys;
    keys.reserve(out_.entries.size());
    for (std::size_t e = 0, at = 0; e < out_.entries.size(); at += out_.entries[e++].name.size())
      keys.push_back(std::string_view(lowered).substr(at, out_.entries[e].name.size()));
    // A key's first eight bytes as one number, in the order of the bytes: two
    // keys that differ there are told apart without reading their texts (a
    // name holds no zero byte, so a shorter key padded with zeros comes first).
    std::vector<std::uint64_t> heads(keys.size());
    for (std::size_t e = 0; e < keys.size(); ++e) {
      std::uint64_t head = 0;
      for (std::size_t k = 0; k < 8; ++k)
        head = (head << 8) |
               (k < keys[e].size() ? static_cast<unsigned char>(keys[e][k]) : std::uint64_t{0});
      heads[e] = head;
    }
    std::vector<std::size_t> order(out_.entries.size());
    for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (heads[a] != heads[b]) return heads[a] < heads[b];
      if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;
      const Entry &ea = out_.entries[a], &eb = out_.entries[b];
      if (ea.unit != eb.unit) return ea.unit < eb.unit;
      if (ea.line != eb.line) return ea.line < eb.line;
      return a < b;
    });
    // The entries moved into that order where they are, a cycle of the
    // order at a time: no second array of them.
    std::vector<Entry>& entries = out_.entries;
    std::vector<bool> placed(order.size(), false);
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (placed[i]) continue;
      Entry first = std::move(entries[i]);
      std::size_t j = i;
      for (; order[j] != i; j = order[j]) {
        entries[j] = std::move(entries[order[j]]);
        placed[j] = true;
      }
      entries[j] = std::move(first);
      placed[j] = true;
    }
    return std::move(out_);
  }

 private:
  struct Found {
    Ids ids;  // empty: none
    bool local = false;
    std::string_view local_type;
    bool member = false;  // found among the members of the method's class
  };

  int UnitNamed(int name) const {
    const auto it = unit_by_name_.find(name);
    return it == unit_by_name_.end() ? -1 : it->second;
  }

  // The units a name may come from in unit u, in the order they are searched.
  const std::vector<int>& SearchOrder(int u) const { return order_[static_cast<std::size_t>(u)]; }
  std::vector<int> MakeSearchOrder(int u) const {
    std::vector<int> order{u};
    const std::vector<UsedUnit>& uses = units_[static_cast<std::size_t>(u)].uses;
    for (bool implementation : {true, false})
      for (auto it = uses.rbegin(); it != uses.rend(); ++it)
        if (it->implementation == implementation) {
          const int v = UnitNamed(names_.Find(Lowered(it->name)));
          if (v >= 0 && v != u) order.push_back(v);
        }
    return order;
  }

  // What unit v declares as name, seen from unit u: all of its unit level
  // from itself, its interface from another.
  Ids Lookup(int u, int v, int name) const {
    return (v == u ? level_ : interface_).Find(Key(v, name));
  }

  // Whether some unit declares name at its level.
  bool AtLevel(int name) const {
    return name >= 0 && static_cast<std::size_t>(name) < at_level_.size() &&
           at_level_[static_cast<std::size_t>(name)];
  }

  // A class or record type named in unit u.
  int FindType(int u, int name) const {
    if (!AtLevel(name)) return -1;
    for (int v : SearchOrder(u)) {
      const Ids ids = Lookup(u, v, name);
      if (ids.empty()) continue;
      for (int id : ids)
        if (IsStructured(id)) return id;
      return -1;
    }
    return -1;
  }

  // The class or record type that declaration id names as its type (a
  // class's ancestor, a variable's type), found once.
  int NamedType(int id) const {
    int& type = named_type_[static_cast<std::size_t>(id)];
    if (type == kNotYet)
      type = FindType(out_.entries[static_cast<std::size_t>(id)].unit,
                      type_name_[static_cast<std::size_t>(id)]);
    return type;
  }

  bool IsStructured(int id) const {
    const Kind k = out_.entries[static_cast<std::size_t>(id)].kind;
    return k == Kind::kClass || k == Kind::kRecord;
  }

  // The members named name of a class or record, or of its ancestors in the
  // project; empty for none.
  Ids Members(int type, int name) const {
    if (name < 0) return {};
    for (int depth = 0; type >= 0 && depth < 32; ++depth) {
      if (const Ids ids = members_.Find(Key(type, name)); !ids.empty()) return ids;
      type = NamedType(type);
    }
    return {};
  }

  Found Name(int u, int scope, std::string_view text, int name) const {
    Found f;
    const std::vector<Scope>& scopes = units_[static_cast<std::size_t>(u)].scopes;
    for (int s = scope; s > 0 && s < static_cast<int>(scopes.size());
         s = scopes[static_cast<std::size_t>(s)].parent) {
      const Scope& sc = scopes[static_cast<std::size_t>(s)];
      for (const auto& [local, type] : sc.locals)
        if (local == text) {
          f.local = true;
          f.local_type = type;
          return f;
        }
      if (!sc.owner.empty() && name >= 0) {
        f.ids = Members(owner_type_[static_cast<std::size_t>(s)], name);
        if (!f.ids.empty()) {
          f.member = true;
          return f;
        }
      }
    }
    // Most names are no unit's (locals, the run-time library's, members such
    // as Create): the units are not searched for them.
    if (!AtLevel(name)) return f;
    for (int v : SearchOrder(u)) {
      const Ids ids = Lookup(u, v, name);
      if (!ids.empty()) {
        f.ids = ids;
        return f;
      }
    }
    return f;
  }

  int OwnerOf(int u, int scope) const {
    const std::vector<Scope>& scopes = units_[static_cast<std::size_t>(u)].scopes;
    for (int s = scope; s > 0 && s < static_cast<int>(scopes.size());
         s = scopes[static_cast<std::size_t>(s)].parent)
      if (!scopes[static_cast<std::size_t>(s)].owner.empty())
        return owner_type_[static_cast<std::size_t>(s)];
    return -1;
  }

  // The type a declaration found gives the next name of a chain: a class or
  // record itself, or a variable's, field's or property's type.
  int TypeOf(int id) const {
    if (IsStructured(id)) return id;
    return NamedType(id);
  }

  void Record(Ids ids, int u, const Mention& m, bool last, bool uncertain) {
    for (int id : ids) {
      Entry& e = out_.entries[static_cast<std::size_t>(id)];
      UseKind kind = last ? m.kind : UseKind::kOther;
      if (kind == UseKind::kOther && last && !m.address &&
          (e.kind == Kind::kRoutine || e.kind == Kind::kMethod))
        kind = UseKind::kCall;
      e.uses.push_back(Use{u, m.line, kind, uncertain || ids.size() > 1});
    }
  }

  void Resolve(int u, const Mention& m) {
    if (m.chain_size == 0 && m.declaration < 0) return;
    if (m.declaration >= 0) {
      const int own = first_[static_cast<std::size_t>(u)] + m.declaration;
      Record(Ids(&own, 1), u, m, true, false);
      return;
    }
    std::vector<std::string_view>& parts = parts_;
    std::vector<int>& ids_of = part_names_;
    parts.clear();
    ids_of.clear();
    const std::string_view chain = units_[static_cast<std::size_t>(u)].Chain(m);
    for (std::size_t at = 0;;) {
      const std::size_t dot = chain.find('.', at);
      parts.push_back(chain.substr(at, dot == std::string_view::npos ? dot : dot - at));
      ids_of.push_back(names_.Find(parts.back()));
      if (dot == std::string_view::npos) break;
      at = dot + 1;
    }
    const std::size_t n = parts.size();
    // A lone name no unit declares, as a member or at its level, is no use of
    // anything listed, whatever scope it is in.
    if (n == 1 && ids_of[0] < 0) return;
    std::size_t k = 0;
    Ids ids;
    bool with = m.in_with;
    int type = -1;
    if (parts[0] == "self") {
      type = OwnerOf(u, m.scope);
      if (type < 0 || n < 2) return;
      k = 1;
      with = false;
    } else {
      Found f = Name(u, m.scope, parts[0], ids_of[0]);
      if (f.local) {
        if (n < 2) return;
        type = FindType(u, names_.Find(f.local_type));
        if (type < 0) return;
        k = 1;
        with = false;
      } else if (f.ids.empty()) {
        // A unit's name before one of its names: Tools.Add.
        const int v = ids_of[0] < 0 ? -1 : UnitNamed(ids_of[0]);
        if (v < 0 || n < 2 || ids_of[1] < 0) return;
        ids = Lookup(u, v, ids_of[1]);
        if (ids.empty()) return;
        k = 1;
      } else {
        ids = f.ids;
        // A with statement's object may have a member of the name.
        with = with && !f.member;
      }
    }
    for (;;) {
      if (ids.empty()) {
        if (type < 0 || k >= n) return;
        ids = Members(type, ids_of[k]);
        if (ids.empty()) return;
      }
      const bool last = k + 1 == n;
      Record(ids, u, m, last, with);
      if (last || ids.size() != 1) return;
      type = TypeOf(ids.front());
      ids = {};
      ++k;
    }
  }

  static int Strength(UseKind k) {
    switch (k) {
      case UseKind::kDeclaration:
        return 3;
      case UseKind::kAssignment:
        return 2;
      case UseKind::kCall:
        return 1;
      case UseKind::kOther:
        return 0;
    }
    return 0;
  }

  static void Tidy(std::vector<Use>& uses) {
    // The uses of one line become one whatever their order: no stable sort,
    // which takes memory of its own for every entry.
    std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) {
      return a.unit != b.unit ? a.unit < b.unit : a.line < b.line;
    });
    std::size_t kept = 0;
    for (const Use& use : uses) {
      if (kept > 0 && uses[kept - 1].unit == use.unit && uses[kept - 1].line == use.line) {
        Use& last = uses[kept - 1];
        if (Strength(use.kind) > Strength(last.kind)) last.kind = use.kind;
        last.uncertain = last.uncertain && use.uncertain;
        continue;
      }
      uses[kept++] = use;
    }
    uses.resize(kept);
  }

  const std::vector<UnitScan>& units_;
  CrossReference out_;
  Names names_;
  std::vector<const Declaration*> decls_;  // by entry id, before sorting
  std::vector<int> type_name_;             // by entry id: the number of its type's name
  static constexpr int kNotYet = -2;
  mutable std::vector<int> named_type_;        // by entry id: NamedType, kNotYet until found
  std::vector<int> owner_type_;                // by scope of the unit resolved: its class
  NameMap level_, interface_;                  // by unit and name
  NameMap members_;                            // by class or record and name
  std::vector<int> first_;                     // the entry id of each unit's first declaration
  std::vector<std::vector<int>> order_;        // SearchOrder by unit
  std::vector<std::string_view> parts_;        // the names of the mention being resolved
  std::vector<int> part_names_;                // and their numbers
  std::unordered_map<int, int> unit_by_name_;  // a unit's name's number -> the unit
  std::vector<bool> at_level_;                 // by name's number: declared at some unit's level
};

}  // namespace

CrossReference Resolve(const std::vector<UnitScan>& units) { return Resolver(units).Run(); }

int FindUnit(const std::vector<UnitScan>& units, std::string_view name) {
  const std::string wanted = Lowered(name);
  for (std::size_t u = 0; u < units.size(); ++u)
    if (!units[u].name.empty() && Lowered(units[u].name) == wanted) return static_cast<int>(u);
  return -1;
}

std::vector<UnitEdge> UnitEdges(const std::vector<UnitScan>& units) {
  std::map<std::pair<int, int>, bool> edges;  // implementation only
  std::unordered_map<std::string, int> by_name;
  for (std::size_t u = 0; u < units.size(); ++u)
    if (!units[u].name.empty()) by_name.emplace(Lowered(units[u].name), static_cast<int>(u));
  for (std::size_t u = 0; u < units.size(); ++u)
    for (const UsedUnit& used : units[u].uses) {
      const auto it = by_name.find(Lowered(used.name));
      if (it == by_name.end() || it->second == static_cast<int>(u)) continue;
      const auto key = std::make_pair(static_cast<int>(u), it->second);
      const auto [at, added] = edges.emplace(key, used.implementation);
      if (!added) at->second = at->second && used.implementation;
    }
  std::vector<UnitEdge> out;
  for (const auto& [key, implementation] : edges)
    out.push_back(UnitEdge{key.first, key.second, implementation});
  return out;
}

}  // namespace qpl::xref
