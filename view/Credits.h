// Who made the toy, as the closing report says it.
#pragma once

// The credit line, ending in its newline.
constexpr char kCreditLine[] = "Smirrel, made by the Smirrel developers in December 2026\n";
constexpr char kMailAddress[] = "smirrel@example.org";
// Opened in the web browser by the report's "Other stuff" button.
constexpr char kHomePage[] = "https://smirrel.example.org/";
