import { AlertTriangle } from 'lucide-react';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { dismissLeftAside, useLeftAside, watchLeftAside } from '../../stores/leftAside';
import { ltrValue } from '../../utils/bidi';
import { shownText } from '../../utils/pathText';
import type { LeftAsideFile } from '../../bridge/records';

/**
 * Names every file a delete could not put back under its own name, on whichever screen is shown,
 * until the back end says it is back. It has no close button: the log is no place a user looks,
 * and a hidden name is a photo the user would not find again. Only a file whose folder shows
 * neither of its names can be let go, one at a time.
 */
export function LeftAsideNotice() {
  const { t, i18n } = useTranslation();
  const files = useLeftAside((state) => state.files);
  const refused = useLeftAside((state) => state.refused);
  useEffect(() => watchLeftAside(), []);
  if (files.length === 0) return null;
  const value = (text: string) => ltrValue(shownText(text), i18n.language);
  const lines = (list: LeftAsideFile[], dismissable = false) => (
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
          {dismissable && file.key !== '' && (
            <button
              type="button"
              data-testid="left-aside-dismiss"
              className="ml-2 rounded border border-amber-400 px-1.5 text-amber-900 hover:bg-amber-100"
              onClick={() => void dismissLeftAside(file.key)}
            >
              {t('results.leftAsideDismiss')}
            </button>
          )}
          {dismissable && refused?.key === file.key && (
            <span data-testid="left-aside-refused" className="ml-2 text-red-800">
              {t('results.leftAsideDismissRefused', {
                reason: refused.reason,
                interpolation: { skipOnVariables: true },
              })}
            </span>
          )}
        </li>
      ))}
    </ul>
  );
  // A file seen aside is told as such; one whose volume could not be looked at may be aside or
  // may never have moved, and is told apart; one under neither name is the user's to let go.
  const gone = files.filter((file) => file.gone);
  const seen = files.filter((file) => !file.gone && file.checked);
  const unchecked = files.filter((file) => !file.gone && !file.checked);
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
        {gone.length > 0 && (
          <>
            <p data-testid="left-aside-gone" className="break-words font-medium">
              {t('results.leftAsideGone', { count: gone.length })}
            </p>
            {lines(gone, true)}
          </>
        )}
      </div>
    </div>
  );
}
