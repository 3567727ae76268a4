// The named corruptions: each row changes a clean family in one way (before it is built, in the
// model, or in the written bytes) and says what a checker and famgen validate must find.
#ifndef FAMGEN_CORRUPT_H
#define FAMGEN_CORRUPT_H

#include <string>
#include <vector>

#include "famgen/seed.h"
#include "model.h"

namespace famgen {

class Image;

struct Corruption {
    const char *name;
    const char *what;
    // Makes the family able to carry the corruption (sizes, counts); may be null.
    void (*pre)(ArrayRecipe &a, FamilyRecipe &f);
    // Changes the built model (entries, records, regions); may be null.
    bool (*model)(Array &a, Family &f, Rng &rng, std::string &error);
    // Changes the volume records of the seed; may be null.
    void (*records)(Array &a, Family &f, Seed &seed);
    // Changes the written SA image; may be null.
    bool (*bytes)(Array &a, Family &f, Image &img, std::string &error);
};

const std::vector<Corruption> &corruptions();
// The expectations every family gets after its corruptions: spaces absent, leaks, started
// volumes, the dedup group part.
void finish_expect(Array &a);
const Corruption *find_corruption(const std::string &name);

} // namespace famgen

#endif
