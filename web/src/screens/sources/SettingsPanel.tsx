import { useTranslation } from 'react-i18next';
import type { Accuracy, ComparisonMethod, FileScope } from '../../bridge/records';
import { Checkbox, DropDown, RangeSlider, SegmentedControl } from '../../components/controls';
import { interfaceLanguages, nativeLanguageName, setInterfaceLanguage } from '../../languages';
import { useSources } from '../../stores/sources';
import { isPhotoScope } from '../../utils/format';
import { SamplePair } from './SamplePair';

function Heading({ children }: { children: string }) {
  return <h2 className="mb-2 text-sm font-semibold">{children}</h2>;
}

function Label({ children }: { children: string }) {
  return <div className="mb-1 text-xs font-medium">{children}</div>;
}

/** The scan settings; every change goes to the store at once. */
export function SettingsPanel() {
  const { t, i18n } = useTranslation();
  const settings = useSources((state) => state.settings);
  const setSettings = useSources((state) => state.setSettings);
  const resetSettings = useSources((state) => state.resetSettings);
  const photoScope = isPhotoScope(settings.fileScope);

  const scopes: { value: FileScope; label: string }[] = [
    { value: 'photos', label: t('sources.scopePhotos') },
    { value: 'photosVideo', label: t('sources.scopePhotosVideo') },
    { value: 'all', label: t('sources.scopeAll') },
  ];
  const accuracies: { value: Accuracy; label: string }[] = [
    { value: 'medium', label: t('sources.accuracyMedium') },
    { value: 'high', label: t('sources.accuracyHigh') },
    { value: 'custom', label: t('sources.accuracyCustom') },
  ];
  const methods: { value: ComparisonMethod; label: string }[] = [
    { value: 'exact', label: t('sources.exactMatch') },
    { value: 'similar', label: t('sources.similarMatch') },
  ];

  return (
    <aside
      aria-label={t('sources.whatToFind')}
      className="flex w-[280px] shrink-0 flex-col overflow-y-auto border-s border-border bg-surface p-4"
    >
      <Heading>{t('sources.whatToFind')}</Heading>
      <SegmentedControl
        ariaLabel={t('sources.whatToFind')}
        options={scopes}
        value={settings.fileScope}
        onChange={(fileScope) => setSettings({ fileScope })}
      />
      {!photoScope && (
        <p className="mt-3 rounded-md border border-amber-300 bg-amber-50 p-2 text-xs text-amber-700">{t('sources.exactOnlyNote')}</p>
      )}
      <div className="separator" />

      {photoScope && (
        <>
          <Heading>{t('sources.comparisonMethod')}</Heading>
          <div className="flex flex-col gap-2" role="radiogroup" aria-label={t('sources.comparisonMethod')}>
            {methods.map((method) => (
              <label key={method.value} className="inline-flex cursor-pointer items-center gap-2 text-sm select-none">
                <input
                  type="radio"
                  name="comparison-method"
                  className="h-4 w-4 accent-accent"
                  checked={settings.method === method.value}
                  onChange={() => setSettings({ method: method.value })}
                />
                {method.label}
              </label>
            ))}
            {settings.method === 'similar' && <SamplePair />}
          </div>
          <div className="separator" />

          <Label>{t('sources.accuracy')}</Label>
          <SegmentedControl
            ariaLabel={t('sources.accuracy')}
            options={accuracies}
            value={settings.accuracy}
            onChange={(accuracy) => setSettings({ accuracy })}
          />
          <div className="separator" />

          <div className="flex flex-col gap-4">
            <div>
              <Label>{t('sources.matchingLevel')}</Label>
              <RangeSlider
                ariaLabel={t('sources.matchingLevel')}
                min={0}
                max={100}
                value={settings.matchingLevel}
                onChange={(matchingLevel) => setSettings({ matchingLevel })}
                leftLabel={t('sources.low')}
                rightLabel={t('sources.high')}
              />
            </div>
            <div>
              <Label>{t('sources.bitmapSize')}</Label>
              <RangeSlider
                ariaLabel={t('sources.bitmapSize')}
                min={8}
                max={256}
                step={8}
                value={settings.bitmapSize}
                onChange={(bitmapSize) => setSettings({ bitmapSize })}
                caption={t('sources.bitmapValue', { size: settings.bitmapSize })}
                leftLabel={t('sources.performance')}
                rightLabel={t('sources.quality')}
              />
            </div>
            <div>
              <Label>{t('sources.timeInterval')}</Label>
              <RangeSlider
                ariaLabel={t('sources.timeInterval')}
                min={0}
                max={120}
                step={5}
                value={settings.timeInterval}
                onChange={(timeInterval) => setSettings({ timeInterval })}
                caption={t('sources.timeIntervalValue', { seconds: settings.timeInterval })}
                leftLabel={t('sources.more')}
                rightLabel={t('sources.less')}
              />
            </div>
            <div>
              <Label>{t('sources.gps')}</Label>
              <RangeSlider
                ariaLabel={t('sources.gps')}
                min={0}
                max={100}
                value={settings.gps}
                onChange={(gps) => setSettings({ gps })}
                caption={t('sources.gpsValue', { meters: settings.gps })}
                leftLabel={t('sources.less')}
                rightLabel={t('sources.more')}
              />
            </div>
          </div>
          <div className="separator" />

          <div className="flex flex-col gap-2">
            <Checkbox
              label={t('sources.includeRotated')}
              checked={settings.includeRotated}
              onChange={(includeRotated) => setSettings({ includeRotated })}
            />
            <Checkbox
              label={t('sources.includeFlipped')}
              checked={settings.includeFlipped}
              onChange={(includeFlipped) => setSettings({ includeFlipped })}
            />
          </div>
        </>
      )}
      <div className="separator" />

      <Heading>{t('sources.language')}</Heading>
      <div>
        <DropDown
          trigger={nativeLanguageName(i18n.language)}
          direction="up"
          align="left"
          items={interfaceLanguages.map((language) => ({
            key: language.code,
            label: language.nativeName,
            onSelect: () => void setInterfaceLanguage(language.code),
          }))}
        />
      </div>
      <button type="button" className="btn-link mt-4 self-start" onClick={resetSettings}>
        {t('sources.resetDefaults')}
      </button>
    </aside>
  );
}
