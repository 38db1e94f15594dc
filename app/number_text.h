// Numbers as the window shows them: "%d" and "%f" exactly as in the C locale,
// whatever locale the process runs in (Qt sets the C library's locale from
// the environment, and a decimal-comma locale would print "100,000000").
#ifndef TOLLGROVE_APP_NUMBER_TEXT_H_
#define TOLLGROVE_APP_NUMBER_TEXT_H_

// A short UTF-16 text held by value.
struct NumberText {
  char16_t text[352];  // "%f" of the largest float needs 47 characters
};

// "%d" of `value`.
NumberText FormatInt(int value);
// "%f" of `value` (six digits after the point).
NumberText FormatFloat(double value);

#endif  // TOLLGROVE_APP_NUMBER_TEXT_H_
