import { Download, Grid2x2, Grid3x3, Sheet, Square, SquareCheck, type LucideIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { DropDown, RangeSlider } from '../../components/controls';
import { saveReport } from '../../report';
import { selectionRules } from '../../stores/markingRules';
import { useResults, type ViewMode } from '../../stores/results';
import { useSources } from '../../stores/sources';
import { isPhotoScope } from '../../utils/format';

const viewModes: [ViewMode, LucideIcon, string][] = [
  ['large', Grid2x2, 'results.viewLarge'],
  ['small', Grid3x3, 'results.viewSmall'],
  ['table', Sheet, 'results.viewTable'],
];

/** Started without waiting; a failure is only logged. */
function exportReport(format: 'json' | 'csv') {
  const { result, scannedScope } = useResults.getState();
  if (!result) return;
  saveReport(result, format, scannedScope).catch((error: unknown) => console.error('export report failed', error));
}

export function Toolbar() {
  const { t } = useTranslation();
  const scope = useResults((state) => state.scannedScope);
  const viewMode = useResults((state) => state.viewMode);
  // The marks a running delete was sent stay as they are until it ends.
  const locked = useResults((state) => state.deleting);
  const matchingLevel = useSources((state) => state.settings.matchingLevel);
  const { autoMark, unmarkAll, applySelectionRule, setViewMode } = useResults.getState();
  const photo = isPhotoScope(scope);
  const rules = photo ? selectionRules : selectionRules.filter((rule) => rule !== 'keepHighestResolution');

  return (
    <div className="flex shrink-0 flex-wrap items-center gap-2 border-b bg-surface px-4 py-2">
      <button type="button" className="btn-secondary" disabled={locked} onClick={autoMark}>
        <SquareCheck aria-hidden className="h-4 w-4" />
        {t('results.autoMark')}
      </button>
      <button type="button" className="btn-secondary" disabled={locked} onClick={unmarkAll}>
        <Square aria-hidden className="h-4 w-4" />
        {t('results.unmarkAll')}
      </button>
      <DropDown
        disabled={locked}
        trigger={t('results.selectionAssistant')}
        items={rules.map((rule) => ({ key: rule, label: t(`results.${rule}`), onSelect: () => applySelectionRule(rule) }))}
      />
      <DropDown
        trigger={
          <>
            <Download aria-hidden className="h-4 w-4" />
            {t('results.exportReport')}
          </>
        }
        items={[
          { key: 'json', label: t('results.exportJson'), onSelect: () => exportReport('json') },
          { key: 'csv', label: t('results.exportCsv'), onSelect: () => exportReport('csv') },
        ]}
      />
      <div className="flex overflow-hidden rounded-md border" role="group">
        {viewModes.map(([mode, Icon, label]) => {
          const current = mode === viewMode;
          return (
            <button
              key={mode}
              type="button"
              title={t(label)}
              aria-label={t(label)}
              aria-pressed={current}
              onClick={() => setViewMode(mode)}
              className={`p-2 transition-colors ${current ? 'bg-accent text-white' : 'bg-surface text-text-muted hover:text-text'}`}
            >
              <Icon aria-hidden className="h-4 w-4" />
            </button>
          );
        })}
      </div>
      {photo && (
        <div className="ms-auto w-48">
          <RangeSlider
            min={0}
            max={100}
            value={matchingLevel}
            ariaLabel={t('results.matchingLevel')}
            caption={`${t('results.matchingLevel')}: ${matchingLevel}`}
            onChange={(value) => useSources.getState().setSettings({ matchingLevel: value })}
          />
        </div>
      )}
    </div>
  );
}
