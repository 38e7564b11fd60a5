/*
 * Keeps a name, storing null as empty, and ignores messages by default.
 */
#include "Handler.h"

BHandler::BHandler(const char* name) : fName(name ? name : "") {}
BHandler::~BHandler() = default;
void BHandler::MessageReceived(BMessage*) {}
