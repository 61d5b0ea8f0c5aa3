// Resolving the names a project's units mention to the declarations they mean.

#include "listings/xref_model.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qpl::xref {
namespace {

std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

using NameMap = std::unordered_map<std::string, std::vector<int>>;

class Resolver {
 public:
  explicit Resolver(const std::vector<UnitScan>& units)
      : units_(units), level_(units.size()), interface_(units.size()), first_(units.size()) {
    for (std::size_t u = 0; u < units.size(); ++u) {
      const UnitScan& scan = units[u];
      if (!scan.name.empty()) unit_by_name_.emplace(Lowered(scan.name), static_cast<int>(u));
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
        const std::string key = Lowered(d.name);
        if (d.owner >= 0) {
          members_[first_[u] + d.owner][key].push_back(id);
          member_names_.insert(key);
        } else {
          level_[u][key].push_back(id);
          declared_.insert(key);
          if (d.in_interface) interface_[u][key].push_back(id);
        }
      }
    }
  }

  CrossReference Run() {
    for (std::size_t u = 0; u < units_.size(); ++u)
      order_.push_back(MakeSearchOrder(static_cast<int>(u)));
    for (std::size_t u = 0; u < units_.size(); ++u)
      for (const Mention& m : units_[u].mentions) Resolve(static_cast<int>(u), m);
    for (Entry& e : out_.entries) Tidy(e.uses);
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(out_.entries.size());
    for (std::size_t e = 0; e < out_.entries.size(); ++e)
      keys.emplace_back(Lowered(out_.entries[e].name), e);
    std::stable_sort(keys.begin(), keys.end(), [this](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      const Entry &ea = out_.entries[a.second], &eb = out_.entries[b.second];
      if (ea.unit != eb.unit) return ea.unit < eb.unit;
      return ea.line < eb.line;
    });
    CrossReference sorted;
    sorted.entries.reserve(keys.size());
    for (const auto& key : keys) sorted.entries.push_back(std::move(out_.entries[key.second]));
    return sorted;
  }

 private:
  struct Found {
    const std::vector<int>* ids = nullptr;
    bool local = false;
    std::string local_type;
    bool member = false;  // found among the members of the method's class
  };

  int UnitNamed(std::string_view name) const {
    const auto it = unit_by_name_.find(std::string(name));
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
          const int v = UnitNamed(Lowered(it->name));
          if (v >= 0 && v != u) order.push_back(v);
        }
    return order;
  }

  const std::vector<int>* Lookup(const std::vector<NameMap>& maps, int u,
                                 const std::string& name) const {
    const auto it = maps[static_cast<std::size_t>(u)].find(name);
    return it == maps[static_cast<std::size_t>(u)].end() ? nullptr : &it->second;
  }

  // A class or record type named in unit u.
  int FindType(int u, const std::string& name) const {
    if (name.empty() || !declared_.count(name)) return -1;
    for (int v : SearchOrder(u)) {
      const std::vector<int>* ids = Lookup(v == u ? level_ : interface_, v, name);
      if (!ids) continue;
      for (int id : *ids)
        if (IsStructured(id)) return id;
      return -1;
    }
    return -1;
  }

  bool IsStructured(int id) const {
    const Kind k = out_.entries[static_cast<std::size_t>(id)].kind;
    return k == Kind::kClass || k == Kind::kRecord;
  }

  // The members named name of a class or record, or of its ancestors in the
  // project; null for none.
  const std::vector<int>* Members(int type, const std::string& name) const {
    for (int depth = 0; type >= 0 && depth < 32; ++depth) {
      const auto it = members_.find(type);
      if (it != members_.end()) {
        const auto m = it->second.find(name);
        if (m != it->second.end()) return &m->second;
      }
      const Declaration& d = *decls_[static_cast<std::size_t>(type)];
      type = FindType(out_.entries[static_cast<std::size_t>(type)].unit, d.type);
    }
    return nullptr;
  }

  Found Name(int u, int scope, const std::string& name) const {
    Found f;
    const std::vector<Scope>& scopes = units_[static_cast<std::size_t>(u)].scopes;
    for (int s = scope; s > 0 && s < static_cast<int>(scopes.size());
         s = scopes[static_cast<std::size_t>(s)].parent) {
      const Scope& sc = scopes[static_cast<std::size_t>(s)];
      for (const auto& [local, type] : sc.locals)
        if (local == name) {
          f.local = true;
          f.local_type = type;
          return f;
        }
      if (!sc.owner.empty()) {
        f.ids = Members(FindType(u, sc.owner), name);
        if (f.ids) {
          f.member = true;
          return f;
        }
      }
    }
    // Most names are no unit's (locals, the run-time library's): one look-up
    // tells, before the units are searched one by one.
    if (!declared_.count(name)) return f;
    for (int v : SearchOrder(u)) {
      const std::vector<int>* ids = Lookup(v == u ? level_ : interface_, v, name);
      if (ids) {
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
        return FindType(u, scopes[static_cast<std::size_t>(s)].owner);
    return -1;
  }

  // The type a declaration found gives the next name of a chain: a class or
  // record itself, or a variable's, field's or property's type.
  int TypeOf(int id) const {
    if (IsStructured(id)) return id;
    const Declaration& d = *decls_[static_cast<std::size_t>(id)];
    return FindType(out_.entries[static_cast<std::size_t>(id)].unit, Lowered(d.type));
  }

  void Record(const std::vector<int>& ids, int u, const Mention& m, bool last, bool uncertain) {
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
    if (m.chain.empty() && m.declaration < 0) return;
    if (m.declaration >= 0) {
      const std::vector<int> own{first_[static_cast<std::size_t>(u)] + m.declaration};
      Record(own, u, m, true, false);
      return;
    }
    std::vector<std::string>& parts = parts_;
    parts.clear();
    for (std::size_t at = 0;;) {
      const std::size_t dot = m.chain.find('.', at);
      parts.emplace_back(m.chain, at, dot == std::string::npos ? std::string::npos : dot - at);
      if (dot == std::string::npos) break;
      at = dot + 1;
    }
    const std::size_t n = parts.size();
    // A lone name no unit declares, as a member or at its level, is no use of
    // anything listed, whatever scope it is in.
    if (n == 1 && !declared_.count(parts[0]) && !member_names_.count(parts[0])) return;
    std::size_t k = 0;
    const std::vector<int>* ids = nullptr;
    bool with = m.in_with;
    int type = -1;
    if (parts[0] == "self") {
      type = OwnerOf(u, m.scope);
      if (type < 0 || n < 2) return;
      k = 1;
      with = false;
    } else {
      Found f = Name(u, m.scope, parts[0]);
      if (f.local) {
        if (n < 2) return;
        type = FindType(u, f.local_type);
        if (type < 0) return;
        k = 1;
        with = false;
      } else if (!f.ids) {
        // A unit's name before one of its names: Tools.Add.
        const int v = UnitNamed(parts[0]);
        if (v < 0 || n < 2) return;
        ids = Lookup(v == u ? level_ : interface_, v, parts[1]);
        if (!ids) return;
        k = 1;
      } else {
        ids = f.ids;
        // A with statement's object may have a member of the name.
        with = with && !f.member;
      }
    }
    for (;;) {
      if (!ids) {
        if (type < 0 || k >= n) return;
        ids = Members(type, parts[k]);
        if (!ids) return;
      }
      const bool last = k + 1 == n;
      Record(*ids, u, m, last, with);
      if (last || ids->size() != 1) return;
      type = TypeOf(ids->front());
      ids = nullptr;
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
    std::stable_sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) {
      return a.unit != b.unit ? a.unit < b.unit : a.line < b.line;
    });
    std::vector<Use> out;
    for (const Use& use : uses) {
      if (!out.empty() && out.back().unit == use.unit && out.back().line == use.line) {
        Use& last = out.back();
        if (Strength(use.kind) > Strength(last.kind)) last.kind = use.kind;
        last.uncertain = last.uncertain && use.uncertain;
        continue;
      }
      out.push_back(use);
    }
    uses.swap(out);
  }

  const std::vector<UnitScan>& units_;
  CrossReference out_;
  std::vector<const Declaration*> decls_;  // by entry id, before sorting
  std::vector<NameMap> level_, interface_;
  std::vector<int> first_;               // the entry id of each unit's first declaration
  std::vector<std::vector<int>> order_;  // SearchOrder by unit
  std::vector<std::string> parts_;       // the names of the mention being resolved
  std::unordered_map<int, NameMap> members_;
  std::unordered_map<std::string, int> unit_by_name_;
  std::unordered_set<std::string> declared_;      // every name declared at some unit's level
  std::unordered_set<std::string> member_names_;  // every name of a member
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
