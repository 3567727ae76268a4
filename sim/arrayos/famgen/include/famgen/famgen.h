// famgen: generates what a simulated array holds for the array tools (volume families, dedup
// stores and their clients, with named corruptions) and checks it with code of its own.
//
//   std::string err;
//   famgen::generate("family f0\nsize 4G\npages 100\nsnapshots 3 pages=10\n", root, err);
//   std::vector<std::string> lines;
//   famgen::validate(root, "f0", lines, err);      // {"f0: consistent"}
//
// The files under the root are listed in famgen/seed.h; the recipe format in famgen/recipe.h; the
// manifest format in famgen/manifest.h; the writer the array model uses in famgen/writer.h.
#ifndef FAMGEN_FAMGEN_H
#define FAMGEN_FAMGEN_H

#include <string>
#include <vector>

namespace famgen {

// Writes the array of a recipe under root (made when missing; files of an earlier array there are
// replaced). False with a reason; a bad recipe names its line ("recipe:<line>: ...").
bool generate(const std::string &recipe_text, const std::string &root, std::string &error);

// Checks the family of a base volume (by name) of a generated root from its image and the
// seed: pages referenced but marked free, pages marked used but unreferenced, chain and
// summary disagreements, and entries missing against what famgen wrote (less those a fix may
// clear and those the writer's journal changed). Each line starts "<base>: "; a family with no
// finding gives the one line "<base>: consistent". False (with a reason) when the root cannot
// be read.
bool validate(const std::string &root, const std::string &base, std::vector<std::string> &lines,
              std::string &error);

struct CorruptionInfo {
    std::string name, what;
};
std::vector<CorruptionInfo> corruption_list();

} // namespace famgen

#endif
