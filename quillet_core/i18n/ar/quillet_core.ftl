# Core
core_similarity_original = الأصل
core_similarity_very_high = عالية جدًا
core_similarity_high = عالية
core_similarity_medium = متوسطة
core_similarity_small = منخفضة
core_similarity_very_small = منخفضة جدًا
core_similarity_minimal = دنيا

core_cannot_open_dir = تعذّر فتح المجلد {$dir}، السبب: {$reason}
core_cannot_read_entry_dir = تعذّرت قراءة عنصر في المجلد {$dir}، السبب: {$reason}
core_cannot_read_metadata_dir = تعذّرت قراءة البيانات الوصفية في المجلد {$dir}، السبب: {$reason}
core_cannot_read_metadata_file = تعذّرت قراءة البيانات الوصفية للملف {$file}، السبب: {$reason}
core_file_modified_before_epoch = يبدو أن الملف {$name} عُدّل قبل بداية حقبة يونكس
core_folder_modified_before_epoch = يبدو أن المجلد {$name} عُدّل قبل بداية حقبة يونكس
core_file_no_modification_date = تعذّر الحصول على تاريخ تعديل الملف {$name}، السبب: {$reason}
core_folder_no_modification_date = تعذّر الحصول على تاريخ تعديل المجلد {$name}، السبب: {$reason}
core_unknown_directory_entry = نوع غير معروف لعنصر المجلد "{ $path }"
core_invalid_symlink_infinite_recursion = تكرار لا نهائي
core_invalid_symlink_non_existent_destination = الملف الهدف غير موجود

core_cannot_start_scan_no_included_paths = تعذّر بدء الفحص لعدم وجود مسارات مضمّنة
core_skip_exist_check_all_included_paths_nonexistent = تعذّر بدء الفحص لأن جميع المسارات المضمّنة غير موجودة
core_missing_no_chosen_included_path = لم يُختر أي مسار مضمّن صالح (ربما استبعدت المسارات المستثناة جميع المسارات المضمّنة)
core_reference_included_paths_same = تعذّر بدء الفحص لأن جميع المسارات المضمّنة الصالحة هي أيضًا مسارات مرجعية؛ راجع المسارات المرجعية أو عطّلها
core_path_must_exists = يجب أن يكون المسار المحدد موجودًا، سيُتجاهل { $path }
core_must_be_directory_or_file = يجب أن يشير المسار المحدد إلى مجلد أو ملف صالح، سيُتجاهل { $path }
core_needs_allowed_extensions_limited_by_tool = تعذّر بدء الفحص لأن جميع الامتدادات المتاحة في هذه الأداة ({ $extensions }) مستثناة
core_needs_allowed_extensions = تعذّر بدء الفحص لعدم بقاء أي امتداد مسموح
core_excluded_paths_pointless_slash = لا فائدة من استثناء / لأنه لن يُفحص أي ملف عندئذٍ
core_paths_unable_to_get_device_id = تعذّر الحصول على معرّف الجهاز للمجلد { $path }
core_folder_does_not_exist = المجلد "{ $path }" غير موجود
core_path_not_directory = المسار "{ $path }" ليس مجلدًا
core_test_error_for_folder = خطأ اختباري للمجلد "{ $path }"
core_invalid_extension_contains_space = الامتداد "{ $extension }" يحتوي على مسافة وسيُتجاهل
core_invalid_extension_contains_dot = الامتداد "{ $extension }" يحتوي على نقطة وسيُتجاهل
core_needs_to_set_at_least_one_broken_option = اختر نوعًا واحدًا على الأقل من الملفات التالفة لفحصه
core_needs_to_set_at_least_one_bad_name_option = اختر قاعدة واحدة على الأقل للأسماء الخاطئة لفحصها
core_no_similarity_method_selected = اختر طريقة تشابه واحدة على الأقل

core_cannot_create_or_open_cache_file = تعذّر إنشاء ملف ذاكرة التخزين المؤقت "{ $file }" أو فتحه، السبب: { $reason }
core_failed_to_load_data_from_cache = فشل تحميل البيانات من ملف ذاكرة التخزين المؤقت { $file }، السبب: { $reason }
core_failed_to_load_data_from_json_cache = فشل تحميل البيانات من ملف ذاكرة التخزين المؤقت JSON { $file }، السبب: { $reason }
core_failed_to_write_data_to_cache = تعذّرت كتابة البيانات في ملف ذاكرة التخزين المؤقت "{ $file }"، السبب: { $reason }
core_properly_saved_cache_entries = حُفظ { $count } من عناصر ذاكرة التخزين المؤقت في الملف بنجاح.
core_cannot_create_config_folder = تعذّر إنشاء مجلد الإعدادات "{ $folder }"، السبب: { $reason }
core_cannot_create_cache_folder = تعذّر إنشاء مجلد ذاكرة التخزين المؤقت "{ $folder }"، السبب: { $reason }
core_cannot_set_config_cache_path = تعذّر تعيين مسار الإعدادات وذاكرة التخزين المؤقت، ولن يُستخدما.

core_error_removing = خطأ أثناء حذف "{ $file }": { $error }
core_error_moving_to_trash = خطأ أثناء نقل "{ $file }" إلى سلة المهملات: { $error }
core_not_directory_remove = محاولة حذف المجلد "{ $path }" وهو ليس مجلدًا
core_cannot_read_directory = تعذّرت قراءة المجلد "{ $path }"
core_cannot_read_entry_from_directory = تعذّرت قراءة عنصر من المجلد "{ $path }"
core_folder_contains_file_inside = المجلد "{ $folder }" يحتوي على الملف "{ $entry }"

core_messages_limit_reached_characters = تجاوزت الرسائل حد { $limit } حرفًا، وقُطع الباقي
core_messages_limit_reached_lines = تجاوزت الرسائل حد { $limit } سطرًا، وقُطع الباقي

core_unable_check_hash_of_file = تعذّر التحقق من تجزئة الملف "{ $file }"، السبب: { $reason }
core_error_checking_hash_of_file = خطأ أثناء التحقق من تجزئة الملف "{ $file }"، السبب: { $reason }
core_error_comparing_fingerprints = خطأ أثناء مقارنة البصمات، السبب: { $reason }
core_unknown_exif_tag_group = مجموعة وسوم EXIF غير معروفة "{ $group }"
core_image_zero_dimensions = عرض الصورة أو ارتفاعها صفر "{ $path }"
core_image_open_failed = تعذّر فتح ملف الصورة "{ $path }": { $reason }
core_image_too_large = الصورة كبيرة جدًا ({ $width }x{ $height }) - أكثر من { $max } بكسل المدعومة

core_failed_to_spawn_command = فشل تشغيل الأمر "{ $command }"، السبب: { $reason }
core_failed_to_check_process_status = فشل التحقق من حالة الأمر "{ $command }"، السبب: { $reason }
core_failed_to_wait_for_process = فشل انتظار الأمر "{ $command }"، السبب: { $reason }

core_video_file_does_not_exist = ملف الفيديو "{ $path }" غير موجود
core_failed_to_read_video_properties = فشلت قراءة خصائص الفيديو "{ $file }"، السبب: { $reason }
core_failed_to_get_video_metadata = فشل الحصول على البيانات الوصفية للفيديو "{ $file }"، السبب: { $reason }
core_failed_to_get_video_codec = فشل الحصول على ترميز الفيديو "{ $file }"
core_failed_to_get_video_duration = فشل الحصول على مدة الفيديو "{ $file }"
core_failed_to_get_video_dimensions = فشل الحصول على أبعاد الفيديو "{ $file }"
core_video_width_exceeds_limit = عرض الفيديو "{ $file }" هو { $width } بكسل، أكثر من الحد { $limit }
core_video_height_exceeds_limit = ارتفاع الفيديو "{ $file }" هو { $height } بكسل، أكثر من الحد { $limit }
core_unknown_codec = ترميز غير معروف "{ $codec }"
core_invalid_video_optimizer_mode = وضع تحسين فيديو غير صالح "{ $mode }"
core_failed_to_process_video = فشلت معالجة الفيديو "{ $file }"، السبب: { $reason }
core_failed_to_optimize_video = فشل تحسين الفيديو "{ $file }"، السبب: { $reason }
core_optimized_file_larger = الملف المحسّن "{ $file }" ({ $new_size } بايت) أكبر من الأصل ({ $original_size } بايت)، سيُحتفظ بالأصل
core_failed_to_get_metadata_of_optimized_file = فشل الحصول على البيانات الوصفية للملف المحسّن "{ $file }"، السبب: { $reason }
core_failed_to_replace_with_optimized = فشل استبدال "{ $file }" بنسخته المحسّنة، السبب: { $reason }
core_invalid_crop_rectangle = مستطيل قص غير صالح: يسار { $left }، أعلى { $top }، يمين { $right }، أسفل { $bottom }
core_failed_to_crop_video = فشل قص الفيديو "{ $file }"، السبب: { $reason }
core_failed_to_crop_video_file = فشلت كتابة ملف الفيديو المقصوص "{ $file }"، السبب: { $reason }
core_cropped_video_not_created = لم يُنشأ ملف الفيديو المقصوص "{ $file }"
core_video_processing_stopped_by_user = أوقف المستخدم معالجة الفيديو

core_failed_to_load_image_frame = فشل تحميل صورة الإطار "{ $file }"، السبب: { $reason }
core_failed_to_extract_frame = فشل استخراج إطار من الفيديو "{ $file }"، السبب: { $reason }
core_failed_to_extract_frame_at_seek_time = فشل استخراج إطار الفيديو "{ $file }" عند الثانية { $time }، السبب: { $reason }
core_failed_get_frame_at_timestamp = فشل الحصول على إطار الفيديو "{ $file }" عند الثانية { $timestamp }، السبب: { $reason }
core_failed_get_frame_from_file = فشل الحصول على إطار من الملف "{ $file }"، السبب: { $reason }
core_frame_dimensions_mismatch = أبعاد أحد إطارات الفيديو "{ $file }" هي { $actual_width }x{ $actual_height } بدلًا من { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = فشل حفظ الصورة المصغّرة "{ $file }"، السبب: { $reason }
core_failed_to_generate_thumbnail = فشل إنشاء صورة مصغّرة لـ "{ $file }"، السبب: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = فشل إنشاء صورة مصغّرة لـ "{ $file }"، لأن أبعاد الإطارات مختلفة
core_thumbnail_generation_stopped_by_user = أوقف المستخدم إنشاء الصور المصغّرة

core_ffmpeg_not_found = لم يُعثر على تثبيت صالح لـ FFmpeg
core_ffmpeg_not_found_windows = تأكد من وجود ffmpeg.exe و ffprobe.exe في PATH أو في مجلد البرنامج
core_failed_to_execute_ffmpeg = فشل تشغيل FFmpeg على "{ $file }"، السبب: { $reason }
core_ffmpeg_failed_with_status = فشل FFmpeg مع "{ $file }" بالحالة { $status }
