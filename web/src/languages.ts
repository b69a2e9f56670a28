import i18n, { type BackendModule, type ReadCallback, type ResourceKey } from 'i18next';
import { systemLocale } from './bridge';

export type TextDirection = 'ltr' | 'rtl';

export interface LanguageRow {
  code: string;
  name: string;
  nativeName: string;
  priority: number;
  direction: TextDirection;
}

const rows: LanguageRow[] = [
  { code: 'en', name: 'English', nativeName: 'English', priority: 1, direction: 'ltr' },
  { code: 'zh', name: 'Simplified Chinese', nativeName: '简体中文', priority: 2, direction: 'ltr' },
  { code: 'zh-TW', name: 'Traditional Chinese', nativeName: '繁體中文', priority: 3, direction: 'ltr' },
  { code: 'es', name: 'Spanish', nativeName: 'Español', priority: 4, direction: 'ltr' },
  { code: 'fr', name: 'French', nativeName: 'Français', priority: 5, direction: 'ltr' },
  { code: 'de', name: 'German', nativeName: 'Deutsch', priority: 6, direction: 'ltr' },
  { code: 'ja', name: 'Japanese', nativeName: '日本語', priority: 7, direction: 'ltr' },
  { code: 'ko', name: 'Korean', nativeName: '한국어', priority: 8, direction: 'ltr' },
  { code: 'vi', name: 'Vietnamese', nativeName: 'Tiếng Việt', priority: 9, direction: 'ltr' },
  { code: 'pl', name: 'Polish', nativeName: 'Polski', priority: 10, direction: 'ltr' },
  { code: 'it', name: 'Italian', nativeName: 'Italiano', priority: 11, direction: 'ltr' },
  { code: 'ru', name: 'Russian', nativeName: 'Русский', priority: 12, direction: 'ltr' },
  { code: 'uk', name: 'Ukrainian', nativeName: 'Українська', priority: 13, direction: 'ltr' },
  { code: 'pt', name: 'Portuguese', nativeName: 'Português', priority: 14, direction: 'ltr' },
  { code: 'cs', name: 'Czech', nativeName: 'Čeština', priority: 15, direction: 'ltr' },
  { code: 'tr', name: 'Turkish', nativeName: 'Türkçe', priority: 16, direction: 'ltr' },
  { code: 'ar', name: 'Arabic', nativeName: 'العربية', priority: 17, direction: 'rtl' },
  { code: 'he', name: 'Hebrew', nativeName: 'עברית', priority: 18, direction: 'rtl' },
  { code: 'sv', name: 'Swedish', nativeName: 'Svenska', priority: 19, direction: 'ltr' },
  { code: 'bg', name: 'Bulgarian', nativeName: 'Български', priority: 20, direction: 'ltr' },
];

/** The known languages by code, in priority order. */
export const languageTable: ReadonlyMap<string, LanguageRow> = new Map(rows.map((row) => [row.code, row]));

/** "rtl" when the code's primary subtag (any case) names a right-to-left row. */
export function languageDirection(code: string): TextDirection {
  const primary = code.split('-', 1)[0]?.toLowerCase() ?? '';
  return languageTable.get(primary)?.direction ?? 'ltr';
}

/** The row's native name; a code without a row shows as itself in capitals. */
export function nativeLanguageName(code: string): string {
  return languageTable.get(code)?.nativeName ?? code.toUpperCase();
}

type Table = Record<string, unknown>;

/** The language of each table path, by the name of its folder; other paths are left out. */
export function byLanguage<T>(modules: Record<string, T>): Record<string, T> {
  const found: Record<string, T> = {};
  for (const [path, value] of Object.entries(modules)) {
    const code = /\/locales\/([^/]+)\/translation\.json$/.exec(path)?.[1];
    if (code) found[code] = value;
  }
  return found;
}

// English is in the first script, as the text of any key another table lacks; each other table
// is a file of its own, fetched when its language is first shown, so that the first script does
// not carry nineteen tables of which one at most is used.
const tableLoaders = byLanguage(
  import.meta.glob<Table>(['../locales/*/translation.json', '!../locales/en/translation.json'], {
    import: 'default',
  }),
);

/** The codes of the shipped tables. */
export const tableCodes: readonly string[] = ['en', ...Object.keys(tableLoaders)];

/** Hands i18next a language's table when it first needs it (changeLanguage waits for it). */
export const tableBackend: BackendModule = {
  type: 'backend',
  callbackApi: true,
  init() {},
  read(language: string, namespace: string, done: ReadCallback) {
    const load = namespace === 'translation' ? tableLoaders[language] : undefined;
    if (!load) {
      done(new Error(`no table for the language "${language}"`), false);
      return;
    }
    load().then(
      (table) => done(null, table as ResourceKey),
      (error: unknown) => done(error instanceof Error ? error : new Error(String(error)), false),
    );
  },
};

/** A language the page has a table for; `priority` is missing for a code without a row. */
export interface InterfaceLanguage {
  code: string;
  name: string;
  nativeName: string;
  priority?: number;
}

/** The menu's list for the given table codes: rows by priority, then unknown codes by name. */
export function buildInterfaceLanguages(codes: readonly string[]): InterfaceLanguage[] {
  const entries = codes.map((code): InterfaceLanguage => {
    const row = languageTable.get(code);
    if (row) return { code, name: row.name, nativeName: row.nativeName, priority: row.priority };
    console.warn(`Interface language "${code}": the language module languages holds no metadata for it`);
    return { code, name: code, nativeName: code };
  });
  return entries.sort((a, b) => {
    if (a.priority !== undefined && b.priority !== undefined) return a.priority - b.priority;
    if (a.priority !== undefined) return -1;
    if (b.priority !== undefined) return 1;
    return a.name.localeCompare(b.name);
  });
}

export const interfaceLanguages: readonly InterfaceLanguage[] = buildInterfaceLanguages(tableCodes);

function isInterfaceLanguage(code: string): boolean {
  return interfaceLanguages.some((language) => language.code === code);
}

export const storedLanguageKey = 'pel-ui-language';

/** The language the user picked in the menu, when it is still one of ours (exact case). */
export function readStoredLanguage(): string | null {
  try {
    const stored = window.localStorage.getItem(storedLanguageKey);
    return stored !== null && isInterfaceLanguage(stored) ? stored : null;
  } catch {
    return null;
  }
}

/** The user's explicit choice: remembered for later starts, then shown. */
export async function setInterfaceLanguage(code: string): Promise<void> {
  if (!isInterfaceLanguage(code)) return;
  try {
    window.localStorage.setItem(storedLanguageKey, code);
  } catch {
    // Without storage the choice lasts for this run only.
  }
  await i18n.changeLanguage(code);
}

/** The interface language for a system locale: the whole tag first, then its language part. */
export function matchLanguage(locale: string | null | undefined): string | null {
  if (!locale) return null;
  const wanted = locale.toLowerCase();
  const primary = wanted.split('-', 1)[0];
  const byCode = (text: string | undefined) =>
    interfaceLanguages.find((language) => language.code.toLowerCase() === text)?.code;
  return byCode(wanted) ?? byCode(primary) ?? null;
}

/** The system's locale as a language tag, or null: the shell's locale query through the bridge. */
export { systemLocale };

/** Follows the system's locale unless the user has picked a language; stores nothing. */
export async function syncLanguageFromSystem(
  querySystemLocale: () => Promise<string | null> = systemLocale,
): Promise<void> {
  try {
    if (readStoredLanguage() !== null) return;
    const code = matchLanguage(await querySystemLocale());
    // A pick in the menu while the query was under way wins as well.
    if (code === null || code === i18n.language || readStoredLanguage() !== null) return;
    await i18n.changeLanguage(code);
  } catch (error) {
    console.warn('Failed to sync language from system locale:', error);
  }
}
