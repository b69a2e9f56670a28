# Core
core_similarity_original = Оригінал
core_similarity_very_high = Дуже висока
core_similarity_high = Висока
core_similarity_medium = Середня
core_similarity_small = Низька
core_similarity_very_small = Дуже низька
core_similarity_minimal = Мінімальна

core_cannot_open_dir = Не вдається відкрити теку {$dir}, причина: {$reason}
core_cannot_read_entry_dir = Не вдається прочитати елемент теки {$dir}, причина: {$reason}
core_cannot_read_metadata_dir = Не вдається прочитати метадані в теці {$dir}, причина: {$reason}
core_cannot_read_metadata_file = Не вдається прочитати метадані файлу {$file}, причина: {$reason}
core_file_modified_before_epoch = Файл {$name}, схоже, змінено до початку епохи Unix
core_folder_modified_before_epoch = Теку {$name}, схоже, змінено до початку епохи Unix
core_file_no_modification_date = Не вдається отримати дату зміни файлу {$name}, причина: {$reason}
core_folder_no_modification_date = Не вдається отримати дату зміни теки {$name}, причина: {$reason}
core_unknown_directory_entry = Невідомий тип елемента теки «{ $path }»
core_invalid_symlink_infinite_recursion = Нескінченна рекурсія
core_invalid_symlink_non_existent_destination = Цільовий файл не існує

core_cannot_start_scan_no_included_paths = Неможливо почати пошук: немає включених шляхів
core_skip_exist_check_all_included_paths_nonexistent = Неможливо почати пошук: жоден із включених шляхів не існує
core_missing_no_chosen_included_path = Не вибрано жодного дійсного включеного шляху (виключені шляхи могли виключити всі включені)
core_reference_included_paths_same = Неможливо почати пошук: усі дійсні включені шляхи є також еталонними; перевірте або вимкніть еталонні шляхи
core_path_must_exists = Указаний шлях має існувати, { $path } пропущено
core_must_be_directory_or_file = Указаний шлях має вести до дійсної теки або файлу, { $path } пропущено
core_needs_allowed_extensions_limited_by_tool = Неможливо почати пошук: виключено всі розширення цього інструмента ({ $extensions })
core_needs_allowed_extensions = Неможливо почати пошук: не залишилося жодного дозволеного розширення
core_excluded_paths_pointless_slash = Виключати / безглуздо: тоді не буде переглянуто жодного файлу
core_paths_unable_to_get_device_id = Не вдається отримати ідентифікатор пристрою теки { $path }
core_folder_does_not_exist = Тека «{ $path }» не існує
core_path_not_directory = Шлях «{ $path }» не є текою
core_test_error_for_folder = Тестова помилка для теки «{ $path }»
core_invalid_extension_contains_space = Розширення «{ $extension }» містить пробіл і буде пропущене
core_invalid_extension_contains_dot = Розширення «{ $extension }» містить крапку і буде пропущене
core_needs_to_set_at_least_one_broken_option = Виберіть принаймні один тип пошкоджених файлів для перевірки
core_needs_to_set_at_least_one_bad_name_option = Виберіть принаймні одне правило хибних назв для перевірки
core_no_similarity_method_selected = Виберіть принаймні один метод подібності

core_cannot_create_or_open_cache_file = Не вдається створити або відкрити файл кешу «{ $file }», причина: { $reason }
core_failed_to_load_data_from_cache = Не вдалося завантажити дані з файлу кешу { $file }, причина: { $reason }
core_failed_to_load_data_from_json_cache = Не вдалося завантажити дані з файлу кешу JSON { $file }, причина: { $reason }
core_failed_to_write_data_to_cache = Не вдається записати дані у файл кешу «{ $file }», причина: { $reason }
core_properly_saved_cache_entries = У файл успішно збережено записів кешу: { $count }.
core_cannot_create_config_folder = Не вдається створити теку налаштувань «{ $folder }», причина: { $reason }
core_cannot_create_cache_folder = Не вдається створити теку кешу «{ $folder }», причина: { $reason }
core_cannot_set_config_cache_path = Не вдається задати шлях налаштувань і кешу — їх не буде використано.

core_error_removing = Помилка під час видалення «{ $file }»: { $error }
core_error_moving_to_trash = Помилка під час переміщення «{ $file }» до смітника: { $error }
core_not_directory_remove = Спроба видалити теку «{ $path }», яка не є текою
core_cannot_read_directory = Не вдається прочитати теку «{ $path }»
core_cannot_read_entry_from_directory = Не вдається прочитати елемент із теки «{ $path }»
core_folder_contains_file_inside = Тека «{ $folder }» містить файл «{ $entry }»

core_messages_limit_reached_characters = Повідомлення перевищили межу в { $limit } символів, решту обрізано
core_messages_limit_reached_lines = Повідомлення перевищили межу в { $limit } рядків, решту обрізано

core_unable_check_hash_of_file = Не вдається перевірити хеш файлу «{ $file }», причина: { $reason }
core_error_checking_hash_of_file = Помилка під час перевірки хешу файлу «{ $file }», причина: { $reason }
core_error_comparing_fingerprints = Помилка під час порівняння відбитків, причина: { $reason }
core_unknown_exif_tag_group = Невідома група тегів EXIF «{ $group }»
core_image_zero_dimensions = Зображення має нульову ширину або висоту «{ $path }»
core_image_open_failed = Не вдається відкрити файл зображення «{ $path }»: { $reason }
core_image_too_large = Зображення завелике ({ $width }x{ $height }) — більше за підтримувані { $max } пікселів

core_failed_to_spawn_command = Не вдалося запустити команду «{ $command }», причина: { $reason }
core_failed_to_check_process_status = Не вдалося перевірити стан команди «{ $command }», причина: { $reason }
core_failed_to_wait_for_process = Не вдалося дочекатися команди «{ $command }», причина: { $reason }

core_video_file_does_not_exist = Відеофайл «{ $path }» не існує
core_failed_to_read_video_properties = Не вдалося прочитати властивості відео «{ $file }», причина: { $reason }
core_failed_to_get_video_metadata = Не вдалося отримати метадані відео «{ $file }», причина: { $reason }
core_failed_to_get_video_codec = Не вдалося визначити кодек відео «{ $file }»
core_failed_to_get_video_duration = Не вдалося визначити тривалість відео «{ $file }»
core_failed_to_get_video_dimensions = Не вдалося визначити розміри відео «{ $file }»
core_video_width_exceeds_limit = Відео «{ $file }» має ширину { $width } пікселів, більше за межу { $limit }
core_video_height_exceeds_limit = Відео «{ $file }» має висоту { $height } пікселів, більше за межу { $limit }
core_unknown_codec = Невідомий кодек «{ $codec }»
core_invalid_video_optimizer_mode = Недійсний режим оптимізації відео «{ $mode }»
core_failed_to_process_video = Не вдалося обробити відео «{ $file }», причина: { $reason }
core_failed_to_optimize_video = Не вдалося оптимізувати відео «{ $file }», причина: { $reason }
core_optimized_file_larger = Оптимізований файл «{ $file }» ({ $new_size } байтів) більший за оригінал ({ $original_size } байтів), оригінал збережено
core_failed_to_get_metadata_of_optimized_file = Не вдалося отримати метадані оптимізованого файлу «{ $file }», причина: { $reason }
core_failed_to_replace_with_optimized = Не вдалося замінити «{ $file }» оптимізованою версією, причина: { $reason }
core_invalid_crop_rectangle = Недійсна область обрізання: ліворуч { $left }, згори { $top }, праворуч { $right }, знизу { $bottom }
core_failed_to_crop_video = Не вдалося обрізати відео «{ $file }», причина: { $reason }
core_failed_to_crop_video_file = Не вдалося записати обрізаний відеофайл «{ $file }», причина: { $reason }
core_cropped_video_not_created = Обрізаний відеофайл «{ $file }» не створено
core_video_processing_stopped_by_user = Обробку відео зупинив користувач

core_failed_to_load_image_frame = Не вдалося завантажити зображення кадру «{ $file }», причина: { $reason }
core_failed_to_extract_frame = Не вдалося видобути кадр із відео «{ $file }», причина: { $reason }
core_failed_to_extract_frame_at_seek_time = Не вдалося видобути кадр відео «{ $file }» на { $time } секунді, причина: { $reason }
core_failed_get_frame_at_timestamp = Не вдалося отримати кадр відео «{ $file }» на { $timestamp } секунді, причина: { $reason }
core_failed_get_frame_from_file = Не вдалося отримати кадр із файлу «{ $file }», причина: { $reason }
core_frame_dimensions_mismatch = Кадр відео «{ $file }» має розмір { $actual_width }x{ $actual_height } замість { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Не вдалося зберегти мініатюру «{ $file }», причина: { $reason }
core_failed_to_generate_thumbnail = Не вдалося створити мініатюру для «{ $file }», причина: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Не вдалося створити мініатюру для «{ $file }»: кадри різного розміру
core_thumbnail_generation_stopped_by_user = Створення мініатюр зупинив користувач

core_ffmpeg_not_found = Не знайдено робочого встановлення FFmpeg
core_ffmpeg_not_found_windows = Переконайтеся, що ffmpeg.exe та ffprobe.exe є в PATH або в теці програми
core_failed_to_execute_ffmpeg = Не вдалося запустити FFmpeg для «{ $file }», причина: { $reason }
core_ffmpeg_failed_with_status = FFmpeg завершився з помилкою для «{ $file }», стан { $status }
