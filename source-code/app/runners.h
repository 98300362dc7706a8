// The runners of the run modes, started by the program's main after the
// engine's initialisation (setup before it).
#pragma once

void setup_game_mode();
void run_main_menu();
void run_editor_mode();
void run_config_mode();
void run_setup_mode();
void run_test_mode();
void run_sfd_mode();
