// Makes the page's catalog.js from the command line's catalogs: for each
// language, the entries the page names in FROM_CATALOG (texts.js), as the
// command line shows them (an entry without a translation shows its own
// text). A catalog that lacks one of them stops the build, so that the page
// never shows a text the command line has dropped.
//   node web/make-catalog.js PO_DIR OUT_FILE
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { FROM_CATALOG } from './texts.js';

const LANGUAGES = ['en', 'ja'];

// A quoted string of a .po file, its escapes undone.
function unquote(text) {
  return JSON.parse(text.replace(/\\([^"\\nt])/g, (_, c) => `\\\\${c}`));
}

// msgid -> msgstr of a .po file; entries marked obsolete (#~) are left out.
export function parsePo(text) {
  const entries = new Map();
  let id = null;
  let str = null;
  let field = null;
  const close = () => {
    if (id !== null && str !== null) entries.set(id, str);
    id = null;
    str = null;
    field = null;
  };
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line.startsWith('msgid ')) {
      close();
      id = unquote(line.slice(6));
      field = 'id';
    } else if (line.startsWith('msgstr ')) {
      str = unquote(line.slice(7));
      field = 'str';
    } else if (line.startsWith('"') && field === 'id') {
      id += unquote(line);
    } else if (line.startsWith('"') && field === 'str') {
      str += unquote(line);
    } else if (line === '' || line.startsWith('#')) {
      close();
    }
  }
  close();
  return entries;
}

export function catalogOf(poDir) {
  const table = {};
  for (const language of LANGUAGES) {
    const entries = parsePo(readFileSync(join(poDir, `${language}.po`), 'utf8'));
    table[language] = {};
    for (const id of Object.values(FROM_CATALOG)) {
      if (!entries.has(id)) throw new Error(`${language}.po has no entry "${id}"`);
      table[language][id] = entries.get(id) || id;
    }
  }
  return table;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [poDir, out] = process.argv.slice(2);
  writeFileSync(out, `// Made by web/make-catalog.js from po/*.po.\nexport const CATALOG = ${JSON.stringify(catalogOf(poDir))};\n`);
}
