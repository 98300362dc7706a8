// Stand-ins until the database browser joins the build.
#include "menus/sfd.h"

void sfd_draw_database_page(Menu &, int) {}
void sfd_draw_dialog_page(Menu &, int) {}
void sfd_enter_database() {}
void sfd_enter_dialog() {}
void sfd_follow_link(const char *) {}
void sfd_back() {}
void sfd_root() {}
void sfd_previous() {}
void sfd_scroll_text(int) {}
void sfd_scroll_text_pages(int) {}
void sfd_page_links(int) {}
