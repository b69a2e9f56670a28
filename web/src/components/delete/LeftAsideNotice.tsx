import { AlertTriangle } from 'lucide-react';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useLeftAside, watchLeftAside } from '../../stores/leftAside';
import { ltrValue } from '../../utils/bidi';
import { shownText } from '../../utils/pathText';
import type { LeftAsideFile } from '../../bridge/records';

/**
 * Names every file a delete could not put back under its own name, on whichever screen is shown,
 * until the back end says it is back. It has no close button: the log is no place a user looks,
 * and a hidden name is a photo the user would not find again.
 */
export function LeftAsideNotice() {
  const { t, i18n } = useTranslation();
  const files = useLeftAside((state) => state.files);
  useEffect(() => watchLeftAside(), []);
  if (files.length === 0) return null;
  const value = (text: string) => ltrValue(shownText(text), i18n.language);
  const lines = (list: LeftAsideFile[]) => (
    <ul className="max-h-32 overflow-y-auto">
      {list.map((file, index) => (
        <li key={index} data-testid="left-aside-file" className="break-words">
          {t('results.leftAsideFile', {
            folder: value(file.folder),
            aside: value(file.aside),
            name: value(file.name),
            // A file name is no translation: nothing in it is looked up.
            interpolation: { skipOnVariables: true },
          })}
        </li>
      ))}
    </ul>
  );
  // A file seen aside is told as such; one whose volume could not be looked at may be aside or
  // may never have moved, and is told apart.
  const seen = files.filter((file) => file.checked);
  const unchecked = files.filter((file) => !file.checked);
  return (
    <div
      role="alert"
      data-testid="left-aside-notice"
      className="flex shrink-0 items-start gap-2 border-b border-amber-300 bg-amber-50 px-4 py-2 text-xs text-amber-900"
    >
      <AlertTriangle aria-hidden className="mt-px h-4 w-4 shrink-0" />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        {seen.length > 0 && (
          <>
            <p className="break-words font-medium">{t('results.leftAsideTitle', { count: seen.length })}</p>
            {lines(seen)}
          </>
        )}
        {unchecked.length > 0 && (
          <>
            <p data-testid="left-aside-unchecked" className="break-words font-medium">
              {t('results.leftAsideUnchecked', { count: unchecked.length })}
            </p>
            {lines(unchecked)}
          </>
        )}
      </div>
    </div>
  );
}
