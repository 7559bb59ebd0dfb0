#pragma once

namespace landline {

struct Trainer;

// With --score, once a practice of menu choices 1, 2, 4 or 5 has ended: the copy scored
// against the text sent, its line appended to the progress record, the result screen until
// a key is hit, and after a passed Koch lesson the next Koch count as the default.
void showPracticeResult(Trainer& t);
// With --score, the default of the user-string question: the weak characters of the
// progress record, where it names any.
void offerWeakCharacters(Trainer& t);

}  // namespace landline
