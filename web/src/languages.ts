import i18n, { type Resource } from 'i18next';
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

// Every table is compiled into the script; its language is the name of its folder.
const tableModules = import.meta.glob<Record<string, unknown>>('../locales/*/translation.json', {
  eager: true,
  import: 'default',
});

export function tablesFromModules(modules: Record<string, Record<string, unknown>>): Resource {
  const resources: Resource = {};
  for (const [path, table] of Object.entries(modules)) {
    const code = /\/locales\/([^/]+)\/translation\.json$/.exec(path)?.[1];
    if (code) resources[code] = { translation: table };
  }
  return resources;
}

/** The shipped tables, by language code. */
export const translationTables: Resource = tablesFromModules(tableModules);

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

export const interfaceLanguages: readonly InterfaceLanguage[] = buildInterfaceLanguages(
  Object.keys(translationTables),
);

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
