/*
 * Keeps a fixed table of search host names and turns a stored name back into its position in that
 * table. The search page lists the table, uses the position for its combo box and stores the text
 * of the chosen entry, so reordering the table does not change a stored choice. The array size and
 * the loop bound are the same constant: with fewer names than that, the remaining entries would be
 * null pointers, which the string comparison must not get.
 */
#include "views/settings/search_engines.h"

#include <cstring>

// Five general engines, then the regional domains of the second (entries 5 to 164) and of the
// fourth (entries 165 to 190). Host names only: the crawler adds the scheme and the path.
const char* const SearchEngineDomains[SearchEngineDomainCount] = {
    "baidu.com", "google.com", "bing.com", "yahoo.com", "yandex.com", "google.ad", "google.ae", "google.al",
    "google.am", "google.as", "google.at", "google.az", "google.ba", "google.be", "google.bf", "google.bg",
    "google.bi", "google.bj", "google.bs", "google.bt", "google.by", "google.ca", "google.cd", "google.cf",
    "google.cg", "google.ch", "google.ci", "google.cl", "google.cm", "google.cn", "google.cv", "google.cz",
    "google.de", "google.dj", "google.dk", "google.dm", "google.dz", "google.ee", "google.es", "google.fi",
    "google.fm", "google.fr", "google.ga", "google.ge", "google.gg", "google.gl", "google.gm", "google.gr",
    "google.gy", "google.hn", "google.hr", "google.ht", "google.hu", "google.ie", "google.im", "google.iq",
    "google.is", "google.it", "google.je", "google.jo", "google.kg", "google.ki", "google.kz", "google.la",
    "google.li", "google.lk", "google.lu", "google.lv", "google.md", "google.me", "google.mg", "google.mk",
    "google.ml", "google.mn", "google.mu", "google.mv", "google.mw", "google.ne", "google.nl", "google.no",
    "google.nr", "google.nu", "google.pl", "google.pn", "google.ps", "google.pt", "google.ro", "google.rs",
    "google.ru", "google.rw", "google.sc", "google.se", "google.sh", "google.si", "google.sk", "google.sm",
    "google.sn", "google.so", "google.sr", "google.st", "google.td", "google.tg", "google.tl", "google.tm",
    "google.tn", "google.to", "google.tt", "google.vg", "google.vu", "google.ws", "google.co.ao", "google.co.bw",
    "google.co.ck", "google.co.cr", "google.co.id", "google.co.il", "google.co.in", "google.co.jp", "google.co.ke",
    "google.co.kr", "google.co.ls", "google.co.ma", "google.co.mz", "google.co.nz", "google.co.th", "google.co.tz",
    "google.co.ug", "google.co.uk", "google.co.uz", "google.co.ve", "google.co.vi", "google.co.za", "google.co.zm",
    "google.co.zw", "google.com.af", "google.com.ag", "google.com.ai", "google.com.ar", "google.com.au", "google.com.bd",
    "google.com.bh", "google.com.bn", "google.com.bo", "google.com.br", "google.com.bz", "google.com.co",
    "google.com.cu", "google.com.cy", "google.com.do", "google.com.ec", "google.com.eg", "google.com.et",
    "google.com.fj", "google.com.gh", "google.com.gi", "google.com.gt", "google.com.hk", "google.com.jm",
    "google.com.kh", "google.com.kw", "google.com.lb", "google.com.ly", "google.com.mm", "google.com.mt",
    "google.com.mx", "uk.yahoo.com", "fr.yahoo.com", "de.yahoo.com", "es.yahoo.com", "it.yahoo.com", "ca.yahoo.com",
    "au.yahoo.com", "in.yahoo.com", "sg.yahoo.com", "hk.yahoo.com", "tw.yahoo.com", "br.yahoo.com", "mx.yahoo.com",
    "ar.yahoo.com", "ph.yahoo.com", "id.yahoo.com", "my.yahoo.com", "nz.yahoo.com", "ie.yahoo.com", "at.yahoo.com",
    "ch.yahoo.com", "be.yahoo.com", "nl.yahoo.com", "se.yahoo.com", "gr.yahoo.com", "vn.yahoo.com",
};

// The answer is a valid index whatever the text, so the search page can index the table with it
// unchecked. "google.de" gives 32, while "Google.de" matches nothing and gives 0, the same answer
// as a stored "baidu.com".
int SearchEngineChoice(const char* stored)
{
    // Tested before the loop because strcmp needs two terminated strings.
    if (stored == nullptr) return 0;
    // Whole names are compared, so "google.com" stops at entry 1 and "google.com.af" goes on to
    // its own entry.
    for (int i = 0; i < SearchEngineDomainCount; ++i)
        if (std::strcmp(SearchEngineDomains[i], stored) == 0) return i;
    // A stored name that is no longer in the table also ends here, so the page still has an entry
    // to show.
    return 0;
}
