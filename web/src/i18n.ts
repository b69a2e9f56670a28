import i18n, { type Resource } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { languageDirection } from './languages';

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

/** The document's `lang` and `dir` follow the interface language. */
export function applyDocumentLanguage(code: string): void {
  const root = document.documentElement;
  root.setAttribute('dir', languageDirection(code));
  root.setAttribute('lang', code);
}

i18n.on('languageChanged', applyDocumentLanguage);

void i18n.use(initReactI18next).init({
  resources: tablesFromModules(tableModules),
  lng: 'en',
  fallbackLng: 'en',
  // React escapes text when it renders it.
  interpolation: { escapeValue: false },
  // The tables are all present: initialise before the first render.
  initAsync: false,
});

applyDocumentLanguage(i18n.language);

export default i18n;
